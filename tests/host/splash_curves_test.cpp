#include "host/shell/splash_curves.hpp"

#include <gtest/gtest.h>

namespace velquin::host {
namespace {

TEST(SplashCurves, ShapesOfTheWaitAndTheExit) {
    EXPECT_NEAR(cubicBezier(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-6);          // symmetric ease-in-out
    EXPECT_NEAR(cubicBezier(0.215, 0.61, 0.355, 1.0, 0.25), 0.6, 0.05);  // front-loaded
    EXPECT_DOUBLE_EQ(SplashCurves::waitingBar(0), 0);
    EXPECT_NEAR(SplashCurves::waitingBar(1), 0.95, 0.001);  // never quite full while waiting
    EXPECT_NEAR(SplashCurves::turn(0.55), 1, 1e-6);         // the turn is over by 55 % of the exit
    EXPECT_NEAR(SplashCurves::exitBar(0.4, 0.55), 1, 1e-6);
    EXPECT_DOUBLE_EQ(SplashCurves::opacity(0.6), 1);  // opaque until the last 40 %
    EXPECT_NEAR(SplashCurves::opacity(1), 0, 1e-6);
    double previous = 1;
    for (double exit = 0.6; exit <= 1.0; exit += 0.05) {
        EXPECT_LE(SplashCurves::opacity(exit), previous);
        previous = SplashCurves::opacity(exit);
    }
}

}  // namespace
}  // namespace velquin::host
