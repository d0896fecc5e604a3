#include "http/host_proxy_lookup.hpp"

namespace velquin {

namespace asio = boost::asio;

// Arguments of the awaited call are named: GCC 12 destroys temporaries of a co_await expression
// twice.
asio::awaitable<std::optional<std::vector<std::string>>> HostProxyLookup::proxiesFor(std::string url) {
    std::string channel(proxyResolverChannel), method("lookup");
    Json args = Json::object();
    args["url"] = std::move(url);
    const MethodResult answer = co_await host_.call(std::move(channel), std::move(method), std::move(args));
    if (answer.kind != MethodResult::Kind::success || !answer.value.is_array()) co_return std::nullopt;
    std::vector<std::string> proxies;
    for (const Json& item : answer.value) {
        if (!item.is_string()) co_return std::nullopt;
        proxies.push_back(item.get<std::string>());
    }
    co_return proxies;
}

}  // namespace velquin
