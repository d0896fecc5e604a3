#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/channels.hpp"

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

  private:
    ChannelEndpoint& host_;
    Poster toLogic_;
};

}  // namespace velquin
