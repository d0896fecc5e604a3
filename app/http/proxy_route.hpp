#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// The proxy one transfer goes through, as the transfer library writes it: empty for a direct
// connection, else "<scheme>://[user:password@]host:port" with one of its schemes (http, https,
// socks4, socks4a, socks5h).
struct ProxyRoute {
    std::string proxy;

    bool direct() const { return proxy.empty(); }
    bool operator==(const ProxyRoute&) const = default;
};

// The route for the platform's answer: its proxy URIs in order of preference, in the GIO form
// ("direct://", "http://host:port", "socks://host:port", ...). The first one the transfer library
// can use wins; it has no fail-over of its own, so later ones are left. nullopt when none can be
// used (an empty list, only unknown schemes or malformed URIs): the caller then keeps the
// library's own choice, which reads the environment.
std::optional<ProxyRoute> proxyRouteOf(const std::vector<std::string>& proxies);

// What the platform's resolver is asked about `url`: its scheme, host and port only
// ("https://host:8443/"). An auto-configuration script sees whatever it is given, and the path and
// query of a signed link or a relayed request carry tokens; choosing a proxy needs neither.
std::string proxyLookupUrl(std::string_view url);

// A route as log lines may show it: "direct", or the proxy with any user and password replaced.
std::string describeRoute(const ProxyRoute& route);

}  // namespace velquin
