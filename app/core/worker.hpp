#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

namespace velquin {

// Runs `work` on the worker pool and resumes the awaiting coroutine on its own executor with the
// whole result; an exception thrown by `work` is rethrown at the co_await. `work` must own all it
// touches: nothing of the logic thread's state may be shared with it.
// Pass `work` as a named value: GCC 12 destroys a lambda temporary of a co_await expression twice.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work>> onWorker(boost::asio::thread_pool& pool, Work work) {
    using Result = std::invoke_result_t<Work>;
    return boost::asio::co_spawn(
        pool, [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); },
        boost::asio::use_awaitable);
}

}  // namespace velquin
