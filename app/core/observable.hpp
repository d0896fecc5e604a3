#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <functional>
#include <map>
#include <optional>

#include "core/first_completion.hpp"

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

// Waits until `holds` is true of the observable's value (at once when it already is), or until
// the completion handed to `orWhen` is called first (a time limit, an event that makes the wait
// pointless): the caller looks at the value to tell which. The waiter resumes on its executor,
// never inside the setter that woke it. The task's cancellation ends the wait too, without an
// exception, like the other two ends.
template <class T, class Predicate>
boost::asio::awaitable<void> waitUntil(Observable<T>& observable, Predicate holds,
                                       std::function<void(Completion<void>)> orWhen = {}) {
    if (holds(observable.get())) co_return;
    const auto executor = co_await boost::asio::this_coro::executor;
    std::optional<std::size_t> listening;
    // Forgotten however the wait ends, also when the task is dropped while it waits.
    struct Unlisten {
        Observable<T>& observable;
        std::optional<std::size_t>& id;
        ~Unlisten() {
            if (id) observable.unlisten(*id);
        }
    } unlisten{observable, listening};
    try {
        co_await firstCompletion([&](Completion<void> done) {
            Completion<void> wake = [executor, done] { boost::asio::post(executor, done); };
            listening = observable.listen([wake, holds](const T& value) {
                if (holds(value)) wake();
            });
            if (orWhen) orWhen(wake);
        });
    } catch (const boost::system::system_error& e) {
        if (e.code() != boost::asio::error::operation_aborted) throw;
    }
}

}  // namespace velquin
