#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/channels.hpp"
#include "core/typed_channel.hpp"

namespace velquin {

// The library's view of the host's channels: calls that suspend the calling coroutine until
// the host answers, resuming on the logic loop. Logic thread only.
class HostChannels {
  public:
    // Answers are handed to the logic thread through `toLogic`, which must drop what arrives once
    // the loop is gone (LogicLoop::poster()).
    HostChannels(ChannelEndpoint& host, Poster toLogic) : host_(host), toLogic_(std::move(toLogic)) {}
    // For a loop that outlives every answer of the host (tests).
    HostChannels(ChannelEndpoint& host, boost::asio::any_io_executor logic);

    // Cancelling the awaiting coroutine ends the call at once (operation_aborted); the host's
    // answer, when it comes, is dropped.
    boost::asio::awaitable<MethodResult> call(std::string channel, std::string method, Json args = nullptr);
    // A call whose answer nobody waits for (events for the host).
    void notify(std::string channel, std::string method, Json args);

    // A typed message of core/host_protocol.hpp, answered with its own answer type.
    template <class Message>
    boost::asio::awaitable<wire::Outcome<typename Message::Answer>> ask(Message message) {
        // Named: the arguments of an awaited call are never temporaries of the co_await expression.
        std::string channel(Message::Channel::name), method(Message::name);
        Json args = wire::toWire(std::move(message));
        MethodResult result = co_await call(std::move(channel), std::move(method), std::move(args));
        co_return wire::outcomeOf<typename Message::Answer>(std::move(result));
    }
    template <class Message>
    void tell(Message message) {
        notify(std::string(Message::Channel::name), std::string(Message::name),
               wire::toWire(std::move(message)));
    }

  private:
    ChannelEndpoint& host_;
    Poster toLogic_;
};

}  // namespace velquin
