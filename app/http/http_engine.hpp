#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/proxy_lookup.hpp"
#include "http/proxy_route.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace detail {
class CurlMulti;
}

// The one transfer engine of a loop: every AppHttpClient made on it shares its connections.
// Logic thread only.
class HttpEngine {
  public:
    explicit HttpEngine(boost::asio::any_io_executor executor);
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Main thread, once, before any other thread runs: the HTTP library's process-wide set-up.
    static void initialiseProcess();

    detail::CurlMulti& multi() { return *multi_; }

    // Asked for the route of each request before it starts; null (the default) leaves the route
    // to the transfer library, which reads the proxy environment variables. Set before the first
    // request. Answers are not kept: the platform's resolver keeps what is worth keeping (a
    // downloaded auto-configuration script, the settings), and a route may differ by URL.
    void setProxyLookup(ProxyLookup* lookup) { proxies_ = lookup; }

    // The route for `url`: nullopt when no lookup is set, it fails, it has no usable answer or it
    // takes longer than `bound`; the transfer library's own choice then applies. A change of route
    // is logged, without the proxy's credentials.
    boost::asio::awaitable<std::optional<ProxyRoute>> routeFor(const std::string& url,
                                                               std::chrono::milliseconds bound);

  private:
    std::unique_ptr<detail::CurlMulti> multi_;
    ProxyLookup* proxies_ = nullptr;
    ComponentLogger log_{logName::httpClient};
    std::optional<std::optional<ProxyRoute>> lastRoute_;  // the last one logged
};

}  // namespace velquin
