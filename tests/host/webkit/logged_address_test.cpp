/*
 * Table test of a function that reduces an address to the part that may be shown: each input
 * stands beside the exact text expected.
 */
#include "host/webkit/logged_address.hpp"

#include <gtest/gtest.h>

namespace velquin::host {
namespace {

TEST(LoggedAddress, KeepsWhereAnAddressPointsAndDropsWhatMayBeSecret) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/a/b", "https://example.com/a/b"},
        {"https://example.com/pay?token=1#frag", "https://example.com/pay"},
        {"http://user:pw@example.com/x", "http://example.com/x"},
        {"https://user@example.com", "https://example.com"},
        {"https://a@b:pw@example.com:8443/p?q=@", "https://example.com:8443/p"},
        {"https://example.com/path@not-userinfo", "https://example.com/path@not-userinfo"},
        {"https://example.com?u=x@y", "https://example.com"},
        {"about:blank", "about:blank"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", ""},
    };
    for (const auto& [uri, shown] : cases) EXPECT_EQ(loggedAddress(uri), shown) << uri;
    EXPECT_EQ(loggedAddress(nullptr), "");
}

}  // namespace
}  // namespace velquin::host
