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
        if ((total > 0 && received >= total) || now - last_ >= spacing) {
            last_ = now;
            return true;
        }
        return false;
    }

private:
    const Clock& clock_;
    std::chrono::system_clock::time_point last_{};  // the epoch: the first notification always goes
};

}  // namespace velquin
