#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace velquin {

// Keeps what a page prints to its console from flooding the log: at most `linesPerSecond` lines
// in each second and `bytesPerDay` bytes of text in each local day go through. What is held
// back is counted and reported once, as "N lines dropped" (or "1 line dropped"), when a second
// passes without a drop, or at the latest a minute after the first drop it counts, so a page
// that never stops still shows up in the log once a minute. Logic thread only.
//
// Use: if (gate.admit(text)) log the line; the report goes to the function given at
// construction (its own line, outside both limits).
class ConsoleGate {
  public:
    struct Limits {
        // A portal prints a few lines a second when busy; a burst at start-up stays well below.
        int linesPerSecond = 100;
        // 14 days of retention at this cap stay near 110 MiB of parts even under a flood.
        std::size_t bytesPerDay = 8 * 1024 * 1024;
    };
    static constexpr std::chrono::milliseconds quietBeforeReport{1'000};
    static constexpr std::chrono::milliseconds longestUnreported{60'000};

    ConsoleGate(Clock& clock, std::function<void(std::string_view report)> reportDropped);
    ConsoleGate(Clock& clock, std::function<void(std::string_view report)> reportDropped, Limits limits);
    ~ConsoleGate();
    ConsoleGate(const ConsoleGate&) = delete;
    ConsoleGate& operator=(const ConsoleGate&) = delete;

    // true when `text` may go to the log; false when it is dropped (and counted).
    bool admit(std::string_view text);

    // Lines dropped and not reported yet.
    std::size_t unreported() const { return dropped_; }

  private:
    void drop();
    void check();
    void report();

    Clock& clock_;
    std::function<void(std::string_view)> reportDropped_;
    Limits limits_;
    std::unique_ptr<Timer> timer_;

    std::chrono::system_clock::time_point windowStart_{};
    int linesInWindow_ = 0;
    std::string day_;
    std::size_t bytesToday_ = 0;

    std::size_t dropped_ = 0;
    std::size_t droppedAtLastCheck_ = 0;
    std::chrono::system_clock::time_point firstUnreported_{};
};

}  // namespace velquin
