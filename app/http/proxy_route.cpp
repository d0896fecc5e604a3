#include "http/proxy_route.hpp"

#include <array>
#include <utility>

#include "core/ascii.hpp"

namespace velquin {

namespace {

// GIO's proxy schemes and the transfer library's names for the same protocol. A bare "socks"
// is GIO's "any version": it tries SOCKS5 first, and its SOCKS5 hands the host name to the
// proxy, so both become SOCKS5 with the name resolved there ("socks5h"), not locally.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> schemeMap{{
    {"http", "http"},
    {"https", "https"},
    {"socks", "socks5h"},
    {"socks5", "socks5h"},
    {"socks4a", "socks4a"},
    {"socks4", "socks4"},
}};

std::optional<ProxyRoute> routeOf(std::string_view uri) {
    const auto separator = uri.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const std::string scheme = asciiLower(uri.substr(0, separator));
    const std::string_view rest = uri.substr(separator + 3);
    if (scheme == "direct") return ProxyRoute{};
    // Userinfo, host and port only: anything after them is not part of a proxy's address.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host.front() == ':') return std::nullopt;
    for (char c : authority)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
    for (const auto& [gio, curl] : schemeMap)
        if (scheme == gio) return ProxyRoute{std::string(curl) + "://" + std::string(authority)};
    return std::nullopt;
}

}  // namespace

std::optional<ProxyRoute> proxyRouteOf(const std::vector<std::string>& proxies) {
    for (const std::string& uri : proxies)
        if (auto route = routeOf(uri)) return route;
    return std::nullopt;
}

std::string proxyLookupUrl(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return {};
    std::string_view authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return std::string(url.substr(0, separator)) + "://" + std::string(authority) + "/";
}

std::string describeRoute(const ProxyRoute& route) {
    if (route.direct()) return "direct";
    const auto separator = route.proxy.find("://") + 3;
    const auto at = route.proxy.rfind('@');
    if (at == std::string::npos || at < separator) return route.proxy;
    return route.proxy.substr(0, separator) + "…@" + route.proxy.substr(at + 1);
}

}  // namespace velquin
