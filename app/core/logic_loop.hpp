#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "core/channels.hpp"
#include "core/lease.hpp"

namespace velquin {

namespace asio = boost::asio;

// The library's single event loop on its own thread, plus the worker pool for whole-result work.
// Every service, timer and socket of the library lives on the loop; nothing there is locked.
class LogicLoop {
  public:
    // `onUncaught` receives errors that escape a handler run by the loop (on the logic thread);
    // the loop then goes on.
    explicit LogicLoop(std::function<void(std::exception_ptr)> onUncaught);
    ~LogicLoop();
    LogicLoop(const LogicLoop&) = delete;
    LogicLoop& operator=(const LogicLoop&) = delete;

    // Main thread: starts the logic thread. Once.
    void start();
    // Any thread but the logic thread: lets queued work finish, stops the loop and joins.
    void stop();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    asio::thread_pool& workers() { return workers_; }

    // Any thread.
    bool onLogicThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Any thread, at any time: work posted once the loop has stopped (a late reply of the host,
    // a line logged on another thread) is dropped, never queued on a loop that is gone.
    void post(std::function<void()> work);
    // The same as a function that may outlive the loop.
    Poster poster() const;

  private:
    void run();

    std::function<void(std::exception_ptr)> onUncaught_;
    asio::io_context context_{1};
    asio::thread_pool workers_{2};
    // Held between start() and stop() so that an idle loop does not return from run().
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread thread_;
    bool stopped_ = false;
    // Ended once the logic thread has stopped: what other threads post after that is dropped.
    Lease<asio::io_context> open_{context_};
    const Lease<asio::io_context>::Token openToken_ = open_.token();
};

}  // namespace velquin
