#include "core/task_group.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <vector>

#include "core/host_channels.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;

// Sets its flag when the task that holds it is unwound: the task's clean-up.
struct Cleanup {
    bool& ran;
    ~Cleanup() { ran = true; }
};

// A host whose calls are never answered until the test says so.
struct SilentHost {
    explicit SilentHost(asio::io_context& context)
        : endpoint([&context](std::function<void()> fn) { asio::post(context, std::move(fn)); }) {
        endpoint.setHandler("dialog", [this](const std::string&, const Json&, Reply reply) {
            held.push_back(std::move(reply));
        });
    }
    ChannelEndpoint endpoint;
    std::vector<Reply> held;
};

asio::awaitable<void> waitOnTimer(bool& cleanedUp) {
    Cleanup cleanup{cleanedUp};
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> waitOnHost(HostChannels& host, bool& cleanedUp, bool& answered) {
    Cleanup cleanup{cleanedUp};
    co_await host.call("dialog", "choose");
    answered = true;
}

// Tries to start more work while it is being unwound.
asio::awaitable<void> spawnWhileUnwinding(TaskGroup& group, bool& cleanedUp, bool& followUpRan,
                                          bool& followUpTaken) {
    Cleanup cleanup{cleanedUp};
    try {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
    } catch (...) {
        followUpTaken = group.spawn([](bool& ran) -> asio::awaitable<void> {
            ran = true;
            co_return;
        }(followUpRan));
        throw;
    }
}

TEST(TaskGroup, ShutdownEndsOnlyOnceEveryTaskHasCleanedUp) {
    asio::io_context context;
    SilentHost host(context);
    HostChannels channels(host.endpoint, context.get_executor());
    std::vector<std::string> errors;
    TaskGroup group(context.get_executor(), [&](std::exception_ptr) { errors.push_back("error"); });
    bool timerCleaned = false, hostCleaned = false, unwindCleaned = false;
    bool answered = false, followUpRan = false, followUpTaken = true;
    group.spawn(waitOnTimer(timerCleaned));
    group.spawn(waitOnHost(channels, hostCleaned, answered));
    group.spawn(spawnWhileUnwinding(group, unwindCleaned, followUpRan, followUpTaken));
    context.poll();
    ASSERT_EQ(group.running(), 3u);
    ASSERT_EQ(host.held.size(), 1u);

    bool done = false;
    std::vector<bool> cleanedWhenDone;
    group.shutdown([&] {
        done = true;
        cleanedWhenDone = {timerCleaned, hostCleaned, unwindCleaned};
    });
    // A task offered after the shutdown began never starts.
    bool lateRan = false;
    EXPECT_FALSE(group.spawn([](bool& ran) -> asio::awaitable<void> {
        ran = true;
        co_return;
    }(lateRan)));
    // No timer decides: the loop runs out of work once the tasks have ended.
    context.run();
    EXPECT_TRUE(done);
    EXPECT_EQ(cleanedWhenDone, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(group.running(), 0u);
    EXPECT_FALSE(followUpTaken);
    EXPECT_FALSE(followUpRan);
    EXPECT_FALSE(lateRan);
    EXPECT_TRUE(errors.empty());

    // The host answers after all: the call is over, the answer goes nowhere.
    host.held.front()(MethodResult::ok("/tmp/chosen"));
    host.held.clear();
    context.restart();
    context.run();
    EXPECT_FALSE(answered);
}

TEST(TaskGroup, ShutdownCancelsTasksThatHaveNotStartedYetAndEndsAtOnceWhenIdle) {
    asio::io_context context;
    TaskGroup group(context.get_executor(), nullptr);
    bool cleaned = false;
    group.spawn(waitOnTimer(cleaned));  // not yet started: the loop has not turned
    bool done = false;
    group.shutdown([&] { done = true; });
    context.run();
    EXPECT_TRUE(done);
    EXPECT_EQ(group.running(), 0u);

    TaskGroup idle(context.get_executor(), nullptr);
    bool idleDone = false;
    idle.shutdown([&] { idleDone = true; });
    context.restart();
    context.run();
    EXPECT_TRUE(idleDone);
}

// Cancelled before the loop first turns, by each way a group cancels: the task never runs, and
// the cancellation ends there, not as an exception out of the loop's run().
TEST(TaskGroup, TasksCancelledBeforeTheirFirstStepNeverRunAndNothingEscapesTheLoop) {
    enum class Cancel { All, Shutdown, Destroy };
    for (const auto how : {Cancel::All, Cancel::Shutdown, Cancel::Destroy}) {
        SCOPED_TRACE(static_cast<int>(how));
        asio::io_context context;
        int errors = 0;
        auto group =
            std::make_unique<TaskGroup>(context.get_executor(), [&](std::exception_ptr) { ++errors; });
        bool ran = false, cleaned = false, done = false;
        group->spawn([](bool& ran, bool& cleaned) -> asio::awaitable<void> {
            ran = true;
            co_await waitOnTimer(cleaned);
        }(ran, cleaned));
        switch (how) {
            case Cancel::All:
                group->cancelAll();
                break;
            case Cancel::Shutdown:
                group->shutdown([&] { done = true; });
                break;
            case Cancel::Destroy:
                group.reset();
                break;
        }
        EXPECT_NO_THROW(context.run());
        EXPECT_FALSE(ran);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(done, how == Cancel::Shutdown);
        if (!group) continue;
        EXPECT_EQ(group->running(), 0u);
        // The group still runs (and cancels) what it is given later, unless it was shut down.
        bool laterCleaned = false;
        const bool taken = group->spawn(waitOnTimer(laterCleaned));
        EXPECT_EQ(taken, how == Cancel::All);
        context.restart();
        context.poll();
        group->cancelAll();
        EXPECT_NO_THROW(context.run());
        EXPECT_EQ(laterCleaned, taken);
        EXPECT_EQ(group->running(), 0u);
        EXPECT_EQ(errors, 0);
    }
}

}  // namespace
}  // namespace velquin
