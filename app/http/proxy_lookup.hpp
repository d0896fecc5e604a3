#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velquin {

// Where the platform says a URL's requests go: the desktop's proxy settings, a proxy
// auto-configuration script, the environment, as the platform reads them. Logic thread only.
class ProxyLookup {
  public:
    virtual ~ProxyLookup() = default;

    // The proxies for `url` in order of preference, in the GIO form ("direct://",
    // "http://host:port", ...); nullopt when the platform cannot say. Never throws but for the
    // awaiting task's cancellation.
    virtual boost::asio::awaitable<std::optional<std::vector<std::string>>> proxiesFor(std::string url) = 0;
};

}  // namespace velquin
