#include "core/logic_loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>

#include "core/task_group.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;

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
        LogicLoop loop([&](std::exception_ptr e) { uncaught.push_back(describe(e)); });
        loop.start();
        loop.post([] { throw std::runtime_error("boom"); });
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
            co_return;
        }());
        group.spawn([&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await timer.async_wait(asio::use_awaitable);
            finished = true;
        }());
        context.poll();
        EXPECT_EQ(group.running(), 1u);
        group.cancelAll();
        context.poll();
        EXPECT_EQ(group.running(), 0u);
    }
    context.run();
    EXPECT_EQ(errors, std::vector<std::string>{"task failed"});
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace velquin
