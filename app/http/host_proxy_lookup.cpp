#include "http/host_proxy_lookup.hpp"

#include "core/host_protocol.hpp"

namespace velquin {

boost::asio::awaitable<std::optional<std::vector<std::string>>> HostProxyLookup::proxiesFor(std::string url) {
    auto answer = co_await host_.ask(protocol::LookupProxy{std::move(url)});
    if (!answer) co_return std::nullopt;
    co_return std::move(*answer);
}

}  // namespace velquin
