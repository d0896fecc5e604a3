#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.hpp"

namespace velquin {

// Ends the process after a delay, with no clean-up beyond what `lastWords` does (write and
// flush the log line). Timers cannot be cancelled; several may be pending, and the first to fire
// ends the process. Logic thread only.
class ExitTimer {
  public:
    static constexpr std::chrono::milliseconds longestDelay{60'000};

    // `endProcess` is _exit unless a test replaces it.
    explicit ExitTimer(Clock& clock, std::function<void(int)> endProcess = {});

    // `delay` is limited to 0..longestDelay.
    void schedule(std::chrono::milliseconds delay, int status, std::function<void()> lastWords);

    static std::chrono::milliseconds clamped(std::chrono::milliseconds delay);

  private:
    Clock& clock_;
    std::function<void(int)> endProcess_;
    std::vector<std::unique_ptr<Timer>> pending_;
};

}  // namespace velquin
