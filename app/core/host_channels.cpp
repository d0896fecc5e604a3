#include "core/host_channels.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velquin {

namespace asio = boost::asio;

asio::awaitable<MethodResult> HostChannels::call(std::string channel, std::string method, Json args) {
    auto logic = logic_;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(MethodResult)>(
        [&](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            host_.invoke(
                std::move(channel), std::move(method), std::move(args),
                [logic](std::function<void()> work) { asio::post(logic, std::move(work)); },
                [shared](MethodResult result) { (*shared)(std::move(result)); });
        },
        asio::use_awaitable);
}

void HostChannels::notify(std::string channel, std::string method, Json args) {
    auto logic = logic_;
    host_.invoke(
        std::move(channel), std::move(method), std::move(args),
        [logic](std::function<void()> work) { asio::post(logic, std::move(work)); }, [](MethodResult) {});
}

}  // namespace velquin
