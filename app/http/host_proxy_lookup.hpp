#pragma once
#include "core/host_channels.hpp"
#include "http/proxy_lookup.hpp"

namespace velquin {

// ProxyLookup over the host's channel. A host without the channel, an error or an answer that is
// not an array of texts gives nullopt. Logic thread only.
class HostProxyLookup final : public ProxyLookup {
  public:
    explicit HostProxyLookup(HostChannels& host) : host_(host) {}

    boost::asio::awaitable<std::optional<std::vector<std::string>>> proxiesFor(std::string url) override;

  private:
    HostChannels& host_;
};

}  // namespace velquin
