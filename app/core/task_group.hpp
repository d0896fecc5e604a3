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
// Before the services its tasks use go away, the owner shuts the group down and waits for
// `done`; destroying the group only cancels what is still running. Logic thread only.
class TaskGroup {
  public:
    TaskGroup(boost::asio::any_io_executor executor, std::function<void(std::exception_ptr)> onError);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // false when the group is shut down: the task is dropped without running.
    bool spawn(boost::asio::awaitable<void> task);
    void cancelAll();
    // Refuses new tasks, cancels the running ones and calls `done` (on the executor) once the
    // last of them has ended, its clean-up included. A task that ignores cancellation is waited
    // for: whatever a task waits on must end on cancellation.
    void shutdown(std::function<void()> done);
    std::size_t running() const;
    const boost::asio::any_io_executor& executor() const { return executor_; }

  private:
    struct State;
    static boost::asio::awaitable<void> startTask(std::weak_ptr<State> weak, std::size_t id,
                                                  boost::asio::awaitable<void> task);
    static void taskEnded(State& state, std::size_t id, std::exception_ptr error,
                          const boost::asio::any_io_executor& executor);

    boost::asio::any_io_executor executor_;
    std::shared_ptr<State> state_;
};

}  // namespace velquin
