#pragma once
#include <algorithm>
#include <cmath>

namespace velquin::host {

// The y of a CSS-style cubic Bézier easing curve (through (0,0) and (1,1)) at x in 0..1.
inline double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    const auto coordinate = [](double a, double b, double t) {
        return 3 * a * (1 - t) * (1 - t) * t + 3 * b * (1 - t) * t * t + t * t * t;
    };
    // x(t) only grows on 0..1 for these curves: bisection finds t.
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (coordinate(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return coordinate(y1, y2, t);
}

// The splash's shapes of time: the waiting bar, the exit's turn and the exit's fade.
struct SplashCurves {
    static constexpr double progressSeconds = 25.0;
    static constexpr double exitSeconds = 1.1;

    // Bar while waiting: approaches about 0.95 over the 25 seconds.
    static double waitingBar(double progress) { return 1 - std::exp(-3 * std::clamp(progress, 0.0, 1.0)); }
    // The turn of the exit, 0..1, done in the first 55 % of it.
    static double turn(double exit) {
        return cubicBezier(0.215, 0.61, 0.355, 1.0, std::clamp(exit / 0.55, 0.0, 1.0));
    }
    static double exitBar(double start, double exit) { return start + (1 - start) * turn(exit); }
    // The overlay's opacity: it fades out in the last 40 % of the exit.
    static double opacity(double exit) {
        const double f = std::clamp((exit - 0.6) / 0.4, 0.0, 1.0);
        return 1 - cubicBezier(0.42, 0, 0.58, 1, f);
    }
};

}  // namespace velquin::host
