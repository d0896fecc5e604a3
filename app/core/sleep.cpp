#include "core/sleep.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>

namespace velquin {

namespace asio = boost::asio;

asio::awaitable<void> sleepFor(Clock& clock, std::chrono::milliseconds delay) {
    auto timer = clock.makeTimer();
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(
        [&](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            // Whichever comes first, the timer or a cancellation, completes the wait once.
            auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            auto complete = [pending](boost::system::error_code ec) {
                if (!pending->has_value()) return;
                // The wait is over: a later cancellation must not reach the timer, which goes
                // with the waiting frame. (Not from inside the slot's own handler.)
                if (!ec) {
                    auto doneSlot = asio::get_associated_cancellation_slot(**pending);
                    if (doneSlot.is_connected()) doneSlot.clear();
                }
                auto h = std::move(**pending);
                pending->reset();
                std::move(h)(ec);
            };
            if (slot.is_connected()) {
                slot.assign([complete, t = timer.get()](asio::cancellation_type) {
                    t->cancel();
                    complete(asio::error::operation_aborted);
                });
            }
            timer->start(delay, [complete] { complete({}); });
        },
        asio::use_awaitable);
}

}  // namespace velquin
