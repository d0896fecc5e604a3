#pragma once
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velquin {

namespace detail {
template <class Value>
struct CompletionOf {
    using type = std::function<void(Value)>;
    using signature = void(boost::system::error_code, Value);
};
template <>
struct CompletionOf<void> {
    using type = std::function<void()>;
    using signature = void(boost::system::error_code);
};
}  // namespace detail

// What ends a wait: called with the wait's value, or with nothing for a wait without one.
template <class Value>
using Completion = typename detail::CompletionOf<Value>::type;

// A wait for an event that a callback reports, ended by whichever comes first: the event
// (`arm` starts it and is handed the Completion that reports it) or the awaiting task's
// cancellation (`disarm` stops the event, then the wait throws boost::system::system_error with
// operation_aborted). The one that comes second finds nothing left to end. Logic thread only.
template <class Value = void>
boost::asio::awaitable<Value> firstCompletion(std::function<void(Completion<Value>)> arm,
                                              std::function<void()> disarm = {}) {
    namespace asio = boost::asio;
    using Signature = typename detail::CompletionOf<Value>::signature;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), Signature>(
        [&](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            auto complete = [pending](boost::system::error_code ec, auto... value) {
                if (!pending->has_value()) return;
                // The wait is over: a later cancellation must not reach what it waited for,
                // which may go with the waiting frame. (Not from inside the slot's own handler.)
                if (!ec) {
                    auto doneSlot = asio::get_associated_cancellation_slot(**pending);
                    if (doneSlot.is_connected()) doneSlot.clear();
                }
                auto done = std::move(**pending);
                pending->reset();
                std::move(done)(ec, std::move(value)...);
            };
            if (slot.is_connected()) {
                slot.assign([complete, disarm = std::move(disarm)](asio::cancellation_type) {
                    if (disarm) disarm();
                    if constexpr (std::is_void_v<Value>)
                        complete(asio::error::operation_aborted);
                    else
                        complete(asio::error::operation_aborted, Value{});
                });
            }
            if constexpr (std::is_void_v<Value>)
                arm([complete] { complete({}); });
            else
                arm([complete](Value value) { complete({}, std::move(value)); });
        },
        asio::use_awaitable);
}

}  // namespace velquin
