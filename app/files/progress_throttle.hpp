#pragma once
#include <chrono>
#include <cstdint>

#include "core/clock.hpp"

namespace velquin {

// Decides which download notifications become page events: the first one, then at most one
// per 100 ms, and always the one that completes a download of known length. Logic thread.
class ProgressThrottle {
  public:
    static constexpr std::chrono::milliseconds spacing{100};

    explicit ProgressThrottle(const Clock& clock) : clock_(clock) {}

    bool shouldSend(std::int64_t received, std::int64_t total) {
        const auto now = clock_.now();
        // Completion passes the throttle once: bytes beyond the announced length are not a
        // reason for an event per notification.
        const bool completes = total > 0 && received >= total && !completed_;
        if (completes || now - last_ >= spacing) {
            completed_ = completed_ || completes;
            last_ = now;
            return true;
        }
        return false;
    }

  private:
    const Clock& clock_;
    bool completed_ = false;
    std::chrono::system_clock::time_point last_{};  // the epoch: the first notification always goes
};

}  // namespace velquin
