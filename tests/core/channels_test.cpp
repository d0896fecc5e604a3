/*
 * Drives a ChannelEndpoint and the HostChannels built on it, first with everything on one thread,
 * then between a host context and a LogicLoop. A call travels as a function handed to the
 * endpoint's poster, runs a handler there, and comes back through the Reply that handler was
 * given. The last test holds replies back until the loop has been destroyed. Waits on futures are
 * bounded at 20 seconds, so a lost answer fails the test instead of hanging it.
 */
#include "core/channels.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "core/host_channels.hpp"
#include "core/logic_loop.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;

// Runs work at once: enough to check what an endpoint answers.
void inline_(std::function<void()> fn) {
    fn();
}

// The reply callback writes through a reference to a local, so this suits handlers that answer
// before invoke() returns. If no answer arrives by then, the caller gets the "no answer"
// placeholder. A second delivered answer would overwrite the first, which is how the "twice" case
// would notice one: it expects 1, not 2.
MethodResult callInline(ChannelEndpoint& endpoint, const std::string& channel, const std::string& method) {
    MethodResult answer = MethodResult::failure("no answer");
    endpoint.invoke(channel, method, nullptr, inline_, [&](MethodResult r) { answer = std::move(r); });
    return answer;
}

TEST(ChannelEndpoint, AnswersEveryCallOnce) {
    std::vector<std::string> reported;
    ChannelEndpoint endpoint(inline_, [&](const std::string& e) { reported.push_back(e); });
    endpoint.setHandler("echo", [](const std::string& method, const Json&, Reply reply) {
        if (method == "twice") {
            reply(MethodResult::ok(1));
            reply(MethodResult::ok(2));  // ignored
        } else if (method == "throws") {
            throw std::runtime_error("native failure");
        } else if (method == "drops") {
            // Forgets to answer.
        } else {
            reply(MethodResult::notImplemented());
        }
    });

    EXPECT_EQ(callInline(endpoint, "unknown_channel", "x").kind, MethodResult::Kind::notImplemented);
    EXPECT_EQ(callInline(endpoint, "echo", "other").kind, MethodResult::Kind::notImplemented);
    EXPECT_EQ(callInline(endpoint, "echo", "twice").value, 1);
    const auto thrown = callInline(endpoint, "echo", "throws");
    EXPECT_EQ(thrown.kind, MethodResult::Kind::error);
    EXPECT_EQ(thrown.error, "native failure");
    // Checked before the "drops" call, so the list holds what the throwing handler alone caused.
    EXPECT_EQ(reported, std::vector<std::string>{"native failure"});
    EXPECT_EQ(callInline(endpoint, "echo", "drops").kind, MethodResult::Kind::error);
}

TEST(HostChannels, CallsCrossToTheHostThreadAndResumeOnTheLogicThread) {
    asio::io_context hostContext;
    // Keeps run() from returning while the queue is empty. It has to be reset before the join at
    // the end, or the join would wait forever.
    auto work = asio::make_work_guard(hostContext);
    std::thread hostThread([&] { hostContext.run(); });
    ChannelEndpoint host([&](std::function<void()> fn) { asio::post(hostContext, std::move(fn)); });
    std::thread::id handlerThread;
    // Registration is posted so that it happens on the host thread. It is queued ahead of the call
    // made later, so the handler exists when that call arrives.
    asio::post(hostContext, [&] {
        host.setHandler("device", [&](const std::string&, const Json& args, Reply reply) {
            handlerThread = std::this_thread::get_id();
            // Answer later and from another thread, as a native completion might.
            std::thread([reply, n = args.at("n").get<int>()] { reply(MethodResult::ok(n * 2)); }).detach();
        });
    });

    LogicLoop loop(nullptr);
    loop.start();
    HostChannels channels(host, loop.executor());
    std::promise<std::pair<MethodResult, bool>> done;
    asio::co_spawn(
        loop.executor(),
        [&]() -> asio::awaitable<void> {
            Json args = Json::object();
            args["n"] = 21;  // GCC 12 miscompiles braced JSON initialisers inside coroutines
            auto result = co_await channels.call("device", "double", std::move(args));
            // onLogicThread() is asked after the co_await, so it tells where the coroutine was
            // resumed.
            done.set_value({result, loop.onLogicThread()});
        },
        asio::detached);
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [result, resumedOnLogic] = future.get();
    EXPECT_EQ(result.value, 42);
    EXPECT_TRUE(resumedOnLogic);
    // handlerThread is written before the reply that leads to the future being set, so this read
    // comes after the write. The comparison precedes join(), after which hostThread would no
    // longer report its id.
    EXPECT_EQ(handlerThread, hostThread.get_id());
    loop.stop();
    work.reset();
    hostThread.join();
}

// A host answers after the library's loop is gone (the application shut down meanwhile): the
// answer and the event's acknowledgement are dropped, never posted to the loop's freed memory.
TEST(HostChannels, AnswersArrivingAfterTheLoopIsGoneAreDropped) {
    // No thread runs this context: host work waits until the test calls poll().
    asio::io_context hostContext;
    ChannelEndpoint host([&](std::function<void()> fn) { asio::post(hostContext, std::move(fn)); });
    std::vector<Reply> held;
    host.setHandler("events", [&](const std::string&, const Json&, Reply reply) { held.push_back(reply); });

    auto loop = std::make_unique<LogicLoop>(nullptr);
    loop->start();
    HostChannels channels(host, loop->poster());
    std::promise<void> sent;
    loop->post([&] {
        channels.notify("events", "splashDone", Json::object());
        channels.notify("events", "created", Json::object());
        sent.set_value();
    });
    // Once this is ready both notifications have been made, so the single poll() below finds both
    // of them and two replies are held.
    ASSERT_EQ(sent.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    hostContext.poll();
    ASSERT_EQ(held.size(), 2u);

    loop.reset();
    held.front()(MethodResult::ok(nullptr));  // answered late
    held.clear();                             // the other is dropped unanswered: answers itself
    // The same rule for a loop that still exists but has been stopped: work offered directly or
    // through its poster is dropped.
    bool postedAfterStop = false;
    LogicLoop stopped(nullptr);
    stopped.start();
    stopped.stop();
    stopped.post([&] { postedAfterStop = true; });
    stopped.poster()([&] { postedAfterStop = true; });
    EXPECT_FALSE(postedAfterStop);
}

}  // namespace
}  // namespace velquin
