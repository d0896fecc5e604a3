/*
 * Exercises the coroutine plumbing: posted work on a LogicLoop, tasks owned by a TaskGroup,
 * onWorker for leaving the logic thread and coming back, and sleepFor on a hand-driven clock. The
 * loop and worker tests use a real thread and wait on a promise. The group and sleep tests turn a
 * plain io_context with poll(), so state can be inspected between turns on a single thread. There
 * a spawned task needs one poll() to reach its first wait, and another to react to a cancellation
 * or a clock change.
 */
#include "core/logic_loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>

#include "core/sleep.hpp"
#include "core/task_group.hpp"
#include "core/worker.hpp"
#include "support/manual_clock.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;

// Rethrowing is the way to reach the exception's text. The pointer must not be null, and anything
// not derived from std::exception passes on to the caller.
std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
}

TEST(LogicLoop, AnEscapedErrorIsReportedAndTheLoopGoesOn) {
    std::vector<std::string> uncaught;
    std::promise<void> later;
    {
        // The loop lives in an inner block so that it is destroyed before the test reads uncaught,
        // which its error handler fills.
        LogicLoop loop([&](std::exception_ptr e) { uncaught.push_back(describe(e)); });
        loop.start();
        loop.post([] { throw std::runtime_error("boom"); });
        // Queued behind the throwing function, so it runs only if the loop survived the error.
        loop.post([&] { later.set_value(); });
        ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    EXPECT_EQ(uncaught, std::vector<std::string>{"boom"});
}

TEST(TaskGroup, ReportsFailuresButNotItsOwnCancellations) {
    asio::io_context context;
    std::vector<std::string> errors;
    bool finished = false;
    {
        TaskGroup group(context.get_executor(), [&](std::exception_ptr e) { errors.push_back(describe(e)); });
        group.spawn([]() -> asio::awaitable<void> {
            throw std::runtime_error("task failed");
            // Not reached, but it makes the lambda a coroutine. Without it the body would run at
            // the call itself and throw before spawn() received a task.
            co_return;
        }());
        // Coroutine lambdas take what they use as parameters: captures die with the temporary.
        group.spawn([](bool& finished) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await timer.async_wait(asio::use_awaitable);
            finished = true;
        }(finished));
        // Starts both tasks: the first fails and is reported, the second suspends on its one-hour
        // timer, which leaves one running.
        context.poll();
        EXPECT_EQ(group.running(), 1u);
        group.cancelAll();
        // The cancelled wait throws inside the coroutine only when the context turns again, so the
        // count is checked after this poll.
        context.poll();
        EXPECT_EQ(group.running(), 0u);
    }
    context.run();
    EXPECT_EQ(errors, std::vector<std::string>{"task failed"});
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace velquin

namespace velquin {
namespace {

TEST(Worker, HandsBackTheWholeResultOnTheLogicThread) {
    LogicLoop loop(nullptr);
    loop.start();
    std::promise<std::tuple<int, bool, bool, std::string>> done;
    asio::co_spawn(
        loop.executor(),
        [&]() -> asio::awaitable<void> {
            std::thread::id workerThread;
            // The worker writes workerThread by reference into the coroutine's frame. That frame
            // stays alive and suspended until the result is back.
            const int sum = co_await onWorker(loop.workers(), [&workerThread] {
                workerThread = std::this_thread::get_id();
                return 40 + 2;
            });
            const bool backOnLogic = loop.onLogicThread();
            std::string error;
            try {
                co_await onWorker(loop.workers(),
                                  []() -> int { throw std::runtime_error("corrupt archive"); });
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            // Evaluated on the logic thread, so the third element shows that the work ran on some
            // other thread.
            done.set_value({sum, backOnLogic, workerThread != std::this_thread::get_id(), error});
        },
        asio::detached);
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_tuple(42, true, true, std::string("corrupt archive")));
    loop.stop();
}

}  // namespace
}  // namespace velquin

namespace velquin {
namespace {

TEST(SleepFor, FollowsTheInjectedClockAndEndsOnCancellation) {
    asio::io_context context;
    test::ManualClock clock(std::chrono::system_clock::time_point{});
    std::vector<std::string> events;
    TaskGroup group(context.get_executor(), nullptr);
    group.spawn([](test::ManualClock& clock, std::vector<std::string>& events) -> asio::awaitable<void> {
        co_await sleepFor(clock, std::chrono::seconds(30));
        events.push_back("woke after 30 s");
    }(clock, events));
    group.spawn([](test::ManualClock& clock, std::vector<std::string>& events) -> asio::awaitable<void> {
        try {
            co_await sleepFor(clock, std::chrono::hours(1));
            events.push_back("not cancelled");
        } catch (const boost::system::system_error&) {
            events.push_back("cancelled");
            // Rethrown so that the task still ends as cancelled after leaving its mark.
            throw;
        }
    }(clock, events));
    // Both sleeps have to begin before the clock moves, since their deadlines count from the
    // clock's time at that moment. The steps of 29,999 ms and 1 ms then land just short of 30 s
    // and exactly on it.
    context.poll();
    clock.advance(std::chrono::milliseconds(29'999));
    context.poll();
    EXPECT_TRUE(events.empty());
    clock.advance(std::chrono::milliseconds(1));
    context.poll();
    EXPECT_EQ(events, std::vector<std::string>{"woke after 30 s"});
    group.cancelAll();
    context.poll();
    EXPECT_EQ(events, (std::vector<std::string>{"woke after 30 s", "cancelled"}));
    // A cancelled sleep must also take its timer off the clock, although the hour has not passed.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace velquin
