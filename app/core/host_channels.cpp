#include "core/host_channels.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>

namespace velquin {

namespace asio = boost::asio;

HostChannels::HostChannels(ChannelEndpoint& host, asio::any_io_executor logic)
    : HostChannels(host, [logic](std::function<void()> work) { asio::post(logic, std::move(work)); }) {}

asio::awaitable<MethodResult> HostChannels::call(std::string channel, std::string method, Json args) {
    using Signature = void(boost::system::error_code, MethodResult);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), Signature>(
        [&](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            // Whichever comes first on the logic thread, the answer or a cancellation, completes
            // the call once; the other finds nothing left to complete.
            auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            auto complete = [pending](boost::system::error_code ec, MethodResult result) {
                if (!pending->has_value()) return;
                auto done = std::move(**pending);
                pending->reset();
                std::move(done)(ec, std::move(result));
            };
            if (slot.is_connected()) {
                slot.assign([complete](asio::cancellation_type) {
                    complete(asio::error::operation_aborted, MethodResult::failure("Cancelled"));
                });
            }
            host_.invoke(std::move(channel), std::move(method), std::move(args), toLogic_,
                         [complete](MethodResult result) { complete({}, std::move(result)); });
        },
        asio::use_awaitable);
}

void HostChannels::notify(std::string channel, std::string method, Json args) {
    host_.invoke(std::move(channel), std::move(method), std::move(args), toLogic_, [](MethodResult) {});
}

}  // namespace velquin
