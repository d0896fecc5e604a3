#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "core/clock.hpp"
#include "core/first_completion.hpp"
#include "core/task_group.hpp"

namespace velquin {

// How long a start waits for the network when a copy on disk (a cached configuration, an
// unpacked bundle) could serve instead, and where the question goes on once it stops waiting.
// A silent network (a captive portal, a dead Wi-Fi) otherwise holds the start for the full
// connect time-outs. Off (the copy waits for the network's answer) unless all three are given.
struct NetworkBudget {
    Clock* clock = nullptr;
    TaskGroup* tasks = nullptr;
    std::chrono::milliseconds wait{0};

    bool enabled() const { return clock != nullptr && tasks != nullptr && wait.count() > 0; }

    // "3 s", "0.5 s": the wait as the log states it.
    std::string text() const {
        char out[32];
        if (wait.count() % 1000 == 0)
            std::snprintf(out, sizeof out, "%lld s", static_cast<long long>(wait.count() / 1000));
        else
            std::snprintf(out, sizeof out, "%g s", static_cast<double>(wait.count()) / 1000.0);
        return out;
    }
};

// Waits until `wake` is called or the budget runs out, whichever comes first. `wake` is set for
// the wait's duration only (a task that outlives the wait finds it empty). Logic thread only.
inline boost::asio::awaitable<void> waitWithinBudget(const NetworkBudget& budget,
                                                     std::function<void()>& wake) {
    auto timer = budget.clock->makeTimer();
    co_await firstCompletion<void>(
        [&](Completion<void> done) {
            wake = done;
            timer->start(budget.wait, std::move(done));
        },
        [&] {
            timer->cancel();
            wake = nullptr;
        });
    wake = nullptr;
}

}  // namespace velquin
