#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/first_completion.hpp"
#include "core/network_history.hpp"
#include "core/task_group.hpp"

namespace velquin {

// How long a start waits for the network when a copy on disk (a cached configuration, an
// unpacked bundle) could serve instead, and where the question goes on once it stops waiting.
// A silent network (a captive portal, a dead Wi-Fi) otherwise holds the start for the full
// connect time-outs. One budget serves the whole run: once a wait has run out, the network is
// taken as silent and later waits do not wait again, until a check left to the background has
// come back. With a history, the wait is the one it learnt from earlier starts, and what this run
// sees (answers and their times, silence) goes back into it. Logic thread only.
class NetworkBudget {
  public:
    NetworkBudget(Clock& clock, TaskGroup& tasks, std::chrono::milliseconds wait)
        : clock_(clock), tasks_(tasks), wait_(wait) {}
    NetworkBudget(Clock& clock, TaskGroup& tasks, NetworkHistory& history)
        : clock_(clock), tasks_(tasks), wait_(history.budget()), history_(&history) {}

    TaskGroup& tasks() { return tasks_; }
    bool enabled() const { return wait_.count() > 0; }

    // Waits until `wake` is called or the budget runs out, whichever comes first; true when
    // `wake` came first. `wake` is set for the wait's duration only (a task that outlives the
    // wait finds it empty).
    boost::asio::awaitable<bool> wait(std::function<void()>& wake) {
        if (silent_) co_return false;
        const auto began = clock_.now();
        bool woken = false;
        auto timer = clock_.makeTimer();
        co_await firstCompletion<void>(
            [&](Completion<void> done) {
                wake = [&woken, done] {
                    woken = true;
                    done();
                };
                timer->start(wait_, std::move(done));
            },
            [&] {
                timer->cancel();
                wake = nullptr;
            });
        wake = nullptr;
        if (woken) {
            if (history_ != nullptr) history_->answered(since(began));
        } else {
            silent_ = true;
            gaveUpOn_ = began;
            if (history_ != nullptr) history_->silent();
        }
        co_return woken;
    }

    // A check left to the background came back: the network speaks again. Its time is counted from
    // the wait that ran out, which began no later than the check did, so it errs on the long side.
    void answered() {
        silent_ = false;
        if (history_ != nullptr && gaveUpOn_) history_->answered(since(*gaveUpOn_));
    }

    // How the log states the wait that was given up: "after 3 s", "after 0.5 s", or, when an
    // earlier wait had already found the network silent, "at once".
    std::string waited(bool waitedAtAll) const {
        if (!waitedAtAll) return "at once (the network did not answer an earlier check)";
        char out[48];
        if (wait_.count() % 1000 == 0)
            std::snprintf(out, sizeof out, "after %lld s", static_cast<long long>(wait_.count() / 1000));
        else
            std::snprintf(out, sizeof out, "after %g s", static_cast<double>(wait_.count()) / 1000.0);
        return out;
    }
    bool silent() const { return silent_; }
    std::chrono::milliseconds budget() const { return wait_; }

  private:
    std::chrono::milliseconds since(std::chrono::system_clock::time_point began) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - began);
    }

    Clock& clock_;
    TaskGroup& tasks_;
    std::chrono::milliseconds wait_;
    NetworkHistory* history_ = nullptr;
    std::optional<std::chrono::system_clock::time_point> gaveUpOn_;
    bool silent_ = false;
};

}  // namespace velquin
