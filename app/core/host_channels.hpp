#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/channels.hpp"

namespace velquin {

// The library's view of the host's channels: calls that suspend the calling coroutine until
// the host answers, resuming on the logic loop. Logic thread only.
class HostChannels {
  public:
    HostChannels(ChannelEndpoint& host, boost::asio::any_io_executor logic)
        : host_(host), logic_(std::move(logic)) {}

    boost::asio::awaitable<MethodResult> call(std::string channel, std::string method, Json args = nullptr);
    // A call whose answer nobody waits for (events for the host).
    void notify(std::string channel, std::string method, Json args);

  private:
    ChannelEndpoint& host_;
    boost::asio::any_io_executor logic_;
};

}  // namespace velquin
