#pragma once
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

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
        namespace asio = boost::asio;
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(
            [this](auto handler) {
                auto slot = asio::get_associated_cancellation_slot(handler);
                auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
                auto complete = [pending](boost::system::error_code ec) {
                    if (!pending->has_value()) return;
                    // Woken: a later cancellation must not reach this finished wait.
                    if (!ec) {
                        auto doneSlot = asio::get_associated_cancellation_slot(**pending);
                        if (doneSlot.is_connected()) doneSlot.clear();
                    }
                    auto h = std::move(**pending);
                    pending->reset();
                    std::move(h)(ec);
                };
                if (slot.is_connected())
                    slot.assign([complete, self = this->shared_from_this()](asio::cancellation_type) {
                        self->waiter_ = nullptr;
                        complete(asio::error::operation_aborted);
                    });
                waiter_ = [complete] { complete({}); };
            },
            asio::use_awaitable);
    }

    std::deque<Event> events_;
    std::function<void()> waiter_;
};

}  // namespace velquin::detail
