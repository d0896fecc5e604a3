/*
 * Replaces real time in tests: a timer puts its due time and callback into one map owned by the
 * clock, and `advance` works through that map in due order. Callbacks run inside `advance`, before
 * it returns. Timers keep a reference to the clock, even for their destructor, so the clock must
 * outlive them.
 */
#pragma once
#include <algorithm>
#include <map>
#include <memory>

#include "core/clock.hpp"

namespace velquin::test {

// Time that moves only when the test says so; timers fire in due order as it moves.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

    std::chrono::system_clock::time_point now() const override { return now_; }
    std::unique_ptr<Timer> makeTimer() override { return std::make_unique<ManualTimer>(*this); }

    // Jumps to a time, earlier or later, without firing timers.
    void set(std::chrono::system_clock::time_point at) { now_ = at; }

    // Moves time forward, firing each timer that falls due on the way at its own due time.
    void advance(std::chrono::milliseconds by) {
        const auto target = now_ + by;
        for (;;) {
            // Of timers due at the same time the one started first wins, as the map is ordered by
            // rising id.
            auto next = std::min_element(due_.begin(), due_.end(),
                                         [](auto& a, auto& b) { return a.second.at < b.second.at; });
            if (next == due_.end() || next->second.at > target) break;
            now_ = next->second.at;
            auto fire = std::move(next->second.fire);
            // Removed before the callback runs, so the callback may start or cancel timers; the
            // next pass searches afresh.
            due_.erase(next);
            fire();
        }
        now_ = target;
    }

    std::size_t pendingTimers() const { return due_.size(); }

  private:
    struct Entry {
        std::chrono::system_clock::time_point at;
        std::function<void()> fire;
    };

    class ManualTimer final : public Timer {
      public:
        explicit ManualTimer(ManualClock& clock) : clock_(clock) {}
        ~ManualTimer() override { cancel(); }
        void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
            cancel();
            // Ids begin at 1, so the 0 of a timer never started matches no entry.
            id_ = ++clock_.nextId_;
            clock_.due_[id_] = {clock_.now_ + delay, std::move(fire)};
        }
        void cancel() override { clock_.due_.erase(id_); }

      private:
        ManualClock& clock_;
        unsigned long id_ = 0;
    };

    std::chrono::system_clock::time_point now_;
    std::map<unsigned long, Entry> due_;
    unsigned long nextId_ = 0;
};

}  // namespace velquin::test
