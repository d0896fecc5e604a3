#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace velquin {

// The owner of spawned coroutines: each task runs until it ends or the group cancels it.
// Errors escaping a task go to `onError` (cancellation by the group is not an error).
// Destroying the group cancels what is still running. Logic thread only.
class TaskGroup {
  public:
    TaskGroup(boost::asio::any_io_executor executor, std::function<void(std::exception_ptr)> onError);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void spawn(boost::asio::awaitable<void> task);
    void cancelAll();
    std::size_t running() const;
    const boost::asio::any_io_executor& executor() const { return executor_; }

  private:
    struct State;
    boost::asio::any_io_executor executor_;
    std::shared_ptr<State> state_;
};

}  // namespace velquin
