/*
 * Admits console lines within a per-second count and a daily byte allowance, and sums up the
 * refused ones in a single report. The first refusal starts a timer, whose checks repeat until no
 * more lines are dropped or the wait has grown too long.
 */
#include "log/console_gate.hpp"

#include "log/log_format.hpp"

namespace velquin {

ConsoleGate::ConsoleGate(Clock& clock, std::function<void(std::string_view)> reportDropped)
    : ConsoleGate(clock, std::move(reportDropped), Limits{}) {}

ConsoleGate::ConsoleGate(Clock& clock, std::function<void(std::string_view)> reportDropped, Limits limits)
    : clock_(clock), reportDropped_(std::move(reportDropped)), limits_(limits), timer_(clock.makeTimer()) {}

ConsoleGate::~ConsoleGate() = default;

bool ConsoleGate::admit(std::string_view text) {
    const auto now = clock_.now();
    // A clock set back also opens a new window; otherwise the old one could last far beyond a
    // second.
    if (now - windowStart_ >= std::chrono::seconds(1) || now < windowStart_) {
        windowStart_ = now;
        linesInWindow_ = 0;
    }
    if (std::string today = dateKey(now); today != day_) {
        day_ = std::move(today);
        bytesToday_ = 0;
    }
    const std::size_t bytes = text.size() + 1;  // with its line feed
    // With 100 bytes allowed and 95 used, a 5-character text needs 6 and is refused. Refused lines
    // use up neither limit.
    if (linesInWindow_ >= limits_.linesPerSecond || bytes > limits_.bytesPerDay - bytesToday_) {
        drop();
        return false;
    }
    ++linesInWindow_;
    bytesToday_ += bytes;
    return true;
}

void ConsoleGate::drop() {
    if (dropped_ == 0) {
        firstUnreported_ = clock_.now();
        droppedAtLastCheck_ = 0;
        // One timer for a whole flood, not one per line: it looks back each second.
        timer_->start(quietBeforeReport, [this] { check(); });
    }
    ++dropped_;
}

void ConsoleGate::check() {
    // If 10 lines are dropped before the first check and none before the second, the first sees 10
    // against 0 and waits, the second reports.
    const bool quiet = dropped_ == droppedAtLastCheck_;
    if (quiet || clock_.now() - firstUnreported_ >= longestUnreported) return report();
    droppedAtLastCheck_ = dropped_;
    timer_->start(quietBeforeReport, [this] { check(); });
}

void ConsoleGate::report() {
    const std::size_t count = dropped_;
    // Reset before the callback, so a line dropped during it starts a new count and timer.
    dropped_ = 0;
    droppedAtLastCheck_ = 0;
    reportDropped_(std::to_string(count) + (count == 1 ? " line dropped" : " lines dropped"));
}

}  // namespace velquin
