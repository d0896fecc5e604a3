/*
 * Gives each scheduled exit its own timer, kept in pending_, whose callback captures this object.
 */
#include "device/exit_timer.hpp"

#include <unistd.h>

#include <algorithm>

namespace velquin {

ExitTimer::ExitTimer(Clock& clock, std::function<void(int)> endProcess)
    : clock_(clock), endProcess_(endProcess ? std::move(endProcess) : [](int status) { ::_exit(status); }) {}

std::chrono::milliseconds ExitTimer::clamped(std::chrono::milliseconds delay) {
    // A negative delay becomes 0 and 90000 ms becomes 60000.
    return std::clamp(delay, std::chrono::milliseconds(0), longestDelay);
}

void ExitTimer::schedule(std::chrono::milliseconds delay, int status, std::function<void()> lastWords) {
    auto& timer = pending_.emplace_back(clock_.makeTimer());
    timer->start(clamped(delay), [this, status, lastWords = std::move(lastWords)] {
        // Runs first because the default _exit does not return and flushes no stdio buffers.
        if (lastWords) lastWords();
        endProcess_(status);
    });
}

}  // namespace velquin
