/*
 * Sends calls to the host's endpoint and brings the answers back through toLogic_, either to a
 * waiting coroutine or to nobody.
 */
#include "core/host_channels.hpp"

#include <boost/asio/post.hpp>

#include "core/first_completion.hpp"

namespace velquin {

namespace asio = boost::asio;

HostChannels::HostChannels(ChannelEndpoint& host, asio::any_io_executor logic)
    : HostChannels(host, [logic](std::function<void()> work) { asio::post(logic, std::move(work)); }) {}

// Nothing is sent until the result is awaited, so this object must live until then. Cancelling
// does not stop the host's handler.
asio::awaitable<MethodResult> HostChannels::call(std::string channel, std::string method, Json args) {
    // Whichever comes first on the logic thread, the answer or a cancellation, ends the call.
    return firstCompletion<MethodResult>([this, channel = std::move(channel), method = std::move(method),
                                          args = std::move(args)](Completion<MethodResult> answer) mutable {
        host_.invoke(std::move(channel), std::move(method), std::move(args), toLogic_, std::move(answer));
    });
}

void HostChannels::notify(std::string channel, std::string method, Json args) {
    // The empty lambda is needed because an answer calls deliver without checking it.
    host_.invoke(std::move(channel), std::move(method), std::move(args), toLogic_, [](MethodResult) {});
}

}  // namespace velquin
