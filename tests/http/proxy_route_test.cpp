#include "http/proxy_route.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

struct RouteCase {
    std::vector<std::string> answer;
    std::optional<std::string> proxy;  // nullopt: no usable answer
};

TEST(ProxyRoute, GlibAnswersBecomeTransferProxies) {
    const std::vector<RouteCase> cases{
        {{"direct://"}, ""},
        {{"http://127.0.0.1:3128"}, "http://127.0.0.1:3128"},
        {{"HTTP://proxy.example:8080"}, "http://proxy.example:8080"},
        {{"https://proxy.example:443"}, "https://proxy.example:443"},
        // GIO's "any SOCKS" and its SOCKS5 send the host name to the proxy.
        {{"socks://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"socks5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"socks4a://127.0.0.1:1080"}, "socks4a://127.0.0.1:1080"},
        {{"socks4://127.0.0.1:1080"}, "socks4://127.0.0.1:1080"},
        {{"http://[::1]:3128"}, "http://[::1]:3128"},
        // Credentials stay as GLib percent-encodes them; the transfer library decodes them.
        {{"http://bob:se%3Acr%40t@127.0.0.1:3130"}, "http://bob:se%3Acr%40t@127.0.0.1:3130"},
        // A path after the address is no part of it.
        {{"http://127.0.0.1:3128/"}, "http://127.0.0.1:3128"},
        // The first usable entry wins; an unknown scheme or a malformed one is passed over.
        {{"ftp://127.0.0.1:21", "http://127.0.0.1:3128", "direct://"}, "http://127.0.0.1:3128"},
        {{"direct://", "http://127.0.0.1:3128"}, ""},
        {{"garbage", "://x", "http://", "http://:3128", "socks://127.0.0.1:1080"},
         "socks5h://127.0.0.1:1080"},
        {{"http://127.0.0.1:3128\r\nX: y"}, std::nullopt},
        {{}, std::nullopt},
        {{"ftp://127.0.0.1:21", "unknown://x"}, std::nullopt},
    };
    for (const RouteCase& c : cases) {
        const auto route = proxyRouteOf(c.answer);
        const std::string shown = c.answer.empty() ? "(empty)" : c.answer.front();
        ASSERT_EQ(route.has_value(), c.proxy.has_value()) << shown;
        if (route) {
            EXPECT_EQ(route->proxy, *c.proxy) << shown;
        }
    }
}

TEST(ProxyRoute, TheResolverIsAskedAboutTheServerAlone) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://cdn.test/bundles/main.zip?sig=abc&exp=1#x", "https://cdn.test/"},
        {"http://user:pw@relay.test:8080/api?token=t", "http://relay.test:8080/"},
        {"https://[::1]:8443", "https://[::1]:8443/"},
        {"https://host.test?q=1", "https://host.test/"},
        {"not a url", ""},
    };
    for (const auto& [url, asked] : cases) EXPECT_EQ(proxyLookupUrl(url), asked) << url;
}

TEST(ProxyRoute, LogLinesNeverShowCredentials) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "direct"},
        {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"http://bob:se%3Acr%40t@127.0.0.1:3130", "http://…@127.0.0.1:3130"},
        {"socks5h://bob@[::1]:1080", "socks5h://…@[::1]:1080"},
        {"http://a@b:c@proxy:1", "http://…@proxy:1"},
    };
    for (const auto& [proxy, shown] : cases) EXPECT_EQ(describeRoute(ProxyRoute{proxy}), shown) << proxy;
}

}  // namespace
}  // namespace velquin
