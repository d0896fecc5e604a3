#pragma once
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>

#include "core/first_completion.hpp"

namespace velquin::detail {

// Events pushed by callbacks (a store's stream, a timer) and taken one at a time by a coroutine,
// in their order. Shared by the pushers and the taker, so that a late push finds it alive.
// Logic thread only.
template <class Event>
class EventInbox : public std::enable_shared_from_this<EventInbox<Event>> {
  public:
    void push(Event event) {
        events_.push_back(std::move(event));
        if (waiter_) {
            auto wake = std::move(waiter_);
            waiter_ = nullptr;
            wake();
        }
    }

    // The next event; throws operation_aborted when the taking task is cancelled.
    boost::asio::awaitable<Event> next() {
        if (events_.empty()) co_await waitForEvent();
        Event event = std::move(events_.front());
        events_.pop_front();
        co_return event;
    }

  private:
    boost::asio::awaitable<void> waitForEvent() {
        return firstCompletion([this](Completion<void> wake) { waiter_ = std::move(wake); },
                               [self = this->shared_from_this()] { self->waiter_ = nullptr; });
    }

    std::deque<Event> events_;
    std::function<void()> waiter_;
};

}  // namespace velquin::detail
