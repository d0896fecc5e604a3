/*
 * Table tests for two functions that look at a request target: one finds control characters
 * whether raw or percent-encoded, the other reduces a target to origin form or rejects it with an
 * empty optional.
 */
#include <gtest/gtest.h>

#include "server/request_resolver.hpp"

namespace velquin {
namespace {

TEST(RequestTarget, ControlCharactersRawOrEncoded) {
    for (const char* bad : {"/a%00.html", "/a%0a", "/a%0D", "/a%1f", "/a%7F", "/a\x01", "/%00", "/a\x7f"})
        EXPECT_TRUE(hasControlCharacter(bad)) << bad;
    // `%2000` is an encoded space followed by the characters 00, and `%0` ends before its second
    // digit, so neither encodes a control character.
    for (const char* fine : {"/a%20b", "/a%2F..", "/a%80", "/%zz", "/a%0", "/a%", "/a%2000", "/k1.txt"})
        EXPECT_FALSE(hasControlCharacter(fine)) << fine;
}

TEST(RequestTarget, AbsoluteFormServesLikeOriginForm) {
    struct Case {
        const char* target;
        std::optional<std::string_view> originForm;
    };
    const Case cases[] = {
        {"/sdk/a/index.html?x=1", "/sdk/a/index.html?x=1"},
        {"https://localhost:4000/sdk/a/index.html", "/sdk/a/index.html"},
        {"HTTPS://LOCALHOST:4000/health?x=1", "/health?x=1"},
        {"http://localhost:4000/health", "/health"},
        {"https://localhost:4000", "/"},
        {"https://localhost:4000?x=1", "/?x=1"},
        {"ftp://localhost/health", std::nullopt},
        {"health", std::nullopt},
        {"*", std::nullopt},
        {"localhost:4000", std::nullopt},
    };
    for (const auto& c : cases) {
        // Declared outside the call because a result such as `/?x=1` is no slice of its target and
        // may have to be held here until compared.
        std::string storage;
        EXPECT_EQ(originFormOf(c.target, storage), c.originForm) << c.target;
    }
}

}  // namespace
}  // namespace velquin
