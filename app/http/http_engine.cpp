/*
 * Owns the loop's curl driver and settles a request's proxy by racing the platform's lookup
 * against a timer. No lookup, a late answer and an unusable one all end as nullopt.
 */
#include "http/http_engine.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <variant>

#include "http/detail/curl_multi.hpp"
#include "log/url_redaction.hpp"

namespace velquin {

namespace asio = boost::asio;

HttpEngine::HttpEngine(boost::asio::any_io_executor executor)
    : multi_(std::make_unique<detail::CurlMulti>(std::move(executor))) {}

// Defined here, where CurlMulti is complete; the unique_ptr could not delete the type the header
// only forward-declares.
HttpEngine::~HttpEngine() = default;

void HttpEngine::initialiseProcess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

asio::awaitable<std::optional<ProxyRoute>> HttpEngine::routeFor(const std::string& url,
                                                                std::chrono::milliseconds bound) {
    using namespace asio::experimental::awaitable_operators;
    if (proxies_ == nullptr) co_return std::nullopt;
    // A resolver that hangs (an auto-configuration script on a slow server) must not hold the
    // request longer than its own connect time-out would.
    asio::steady_timer timer(co_await asio::this_coro::executor, bound);
    std::string asked = proxyLookupUrl(url);
    // The first to succeed cancels the other: index 0 holds the lookup's answer, index 1 means the
    // time ran out.
    auto answer = co_await (proxies_->proxiesFor(std::move(asked)) || timer.async_wait(asio::use_awaitable));
    std::optional<ProxyRoute> route;
    // Null when the timer won; an answer may itself be nullopt, hence the second check.
    if (auto* proxies = std::get_if<0>(&answer); proxies != nullptr && proxies->has_value())
        route = proxyRouteOf(**proxies);
    if (lastRoute_ != route) {
        lastRoute_ = route;
        const std::string shown = redactUrl(url);
        if (route)
            log_.info("Proxy for " + shown + ": " + describeRoute(*route));
        else
            log_.info("No proxy answer for " + shown + ": the proxy environment variables apply");
    }
    co_return route;
}

}  // namespace velquin
