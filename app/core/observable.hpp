#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <map>

namespace velquin {

// A value that tells its listeners of every change. Logic thread only.
template <class T>
class Observable {
  public:
    using Listener = std::function<void(const T&)>;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

    const T& get() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        // A copy: a listener may remove itself (or others) while it is told.
        const auto listeners = listeners_;
        for (const auto& [id, listener] : listeners)
            if (listeners_.contains(id)) listener(value_);
    }

    std::size_t listen(Listener listener) {
        listeners_.emplace(++lastId_, std::move(listener));
        return lastId_;
    }
    void unlisten(std::size_t id) { listeners_.erase(id); }

  private:
    T value_;
    std::map<std::size_t, Listener> listeners_;
    std::size_t lastId_ = 0;
};

// Waits until `holds` is true of the observable's value (at once when it already is).
template <class T, class Predicate>
boost::asio::awaitable<void> waitUntil(Observable<T>& observable, Predicate holds) {
    if (holds(observable.get())) co_return;
    boost::asio::steady_timer wake(co_await boost::asio::this_coro::executor,
                                   boost::asio::steady_timer::time_point::max());
    const auto id = observable.listen([&wake, &holds](const T& value) {
        if (holds(value)) wake.cancel();
    });
    boost::system::error_code ignored;
    co_await wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    observable.unlisten(id);
}

}  // namespace velquin
