/*
 * Checks how the list of the client's own origins is built and how a request's Origin is held
 * against it. One test feeds the list from clientOrigins into corsAllowOrigin, another builds it
 * without a server port, and the last looks for an Origin line in the raw text of a request head.
 */
#include "server/client_origins.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

TEST(ClientOrigins, OnlyTheClientsOwnOriginsAreGranted) {
    // The server's port gives the first origin and the named addresses follow in order. Each is
    // reduced to scheme, host and port: the path goes, letters become lower case, and 443 is
    // dropped as the default for https.
    const auto ours =
        clientOrigins(43117, {{"main", "http://localhost:5173/app/"}, {"quiz", "HTTPS://Dev.Example:443"}});
    EXPECT_EQ(ours, (std::vector<std::string>{"https://localhost:43117", "http://localhost:5173",
                                              "https://dev.example"}));
    struct Case {
        const char* origin;   // nullptr: the request has no Origin field
        const char* granted;  // nullptr: no access-control-allow-origin at all
    };
    const Case cases[] = {
        {nullptr, "*"},
        {"https://localhost:43117", "https://localhost:43117"},
        {"HTTPS://LOCALHOST:43117", "https://localhost:43117"},
        {"http://localhost:5173", "http://localhost:5173"},
        {"https://dev.example", "https://dev.example"},
        {"https://evil.example", nullptr},
        {"null", nullptr},
        {"", nullptr},
        {"https://localhost:43118", nullptr},
        {"http://localhost:43117", nullptr},
        {"https://127.0.0.1:43117", nullptr},  // the client never loads pages by address
        {"https://localhost:43117.evil.example", nullptr},
        {"*", nullptr},
    };
    for (const auto& c : cases) {
        // An absent field and an empty one differ: nullptr becomes nullopt and is granted "*",
        // while "" is an origin that matches nothing and is refused.
        const auto origin = c.origin ? std::optional<std::string_view>(c.origin) : std::nullopt;
        const auto granted = corsAllowOrigin(origin, ours);
        if (c.granted)
            EXPECT_EQ(granted, std::optional<std::string>(c.granted)) << c.origin;
        else
            EXPECT_FALSE(granted) << c.origin << " granted " << *granted;
    }
}

TEST(ClientOrigins, WithoutAServerOnlyDevelopmentServers) {
    EXPECT_EQ(clientOrigins(std::nullopt, {}), std::vector<std::string>{});
    // User, path, query and fragment are dropped, and so is port 80, the default for http. Text
    // that is no URL adds no entry.
    EXPECT_EQ(clientOrigins(std::nullopt, {{"a", "http://user@127.0.0.1:80/x?y#z"}, {"b", "not a url"}}),
              std::vector<std::string>{"http://127.0.0.1"});
}

TEST(ClientOrigins, OriginFoundInAnUnreadableHead) {
    struct Case {
        const char* head;
        const char* origin;  // nullptr: none
    };
    // Names match in any case and as a whole, so X-Origin does not count. Blanks around the value
    // are trimmed, a bare line feed ends a line, and the search stops at the empty line.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\nOrigin: https://localhost:1\r\nBad line\r\n\r\n",
         "https://localhost:1"},
        {"GET / HTTP/1.1\r\norigin:\thttps://a.example \r\n", "https://a.example"},
        {"GET / HTTP/1.1\nORIGIN: https://b.example\n\n", "https://b.example"},
        {"GET / HTTP/1.1\r\nX-Origin: https://c.example\r\n\r\n", nullptr},
        {"GET / HTTP/1.1\r\n\r\nOrigin: https://after.example\r\n", nullptr},  // not in this head
        {"Origin: https://d.example", "https://d.example"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto origin = originInRawHead(c.head);
        if (c.origin)
            EXPECT_EQ(origin, std::optional<std::string_view>(c.origin)) << c.head;
        else
            EXPECT_FALSE(origin) << c.head;
    }
}

}  // namespace
}  // namespace velquin
