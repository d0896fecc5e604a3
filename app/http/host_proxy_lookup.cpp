#include "http/host_proxy_lookup.hpp"

#include "core/host_protocol.hpp"

namespace velquin {

boost::asio::awaitable<std::optional<std::vector<std::string>>> HostProxyLookup::proxiesFor(std::string url) {
    // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
    protocol::LookupProxy lookup{std::move(url)};
    auto answer = co_await host_.ask(std::move(lookup));
    if (!answer) co_return std::nullopt;
    co_return std::move(*answer);
}

}  // namespace velquin
