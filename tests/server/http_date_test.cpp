/*
 * Pins the conversion between seconds since 1970 and HTTP date text in both directions, and the
 * cache that keeps the current text. Formatting yields one form, while parsing takes three and
 * gives nullopt for anything else. The cache is driven by a clock the test moves by hand.
 */
#include "server/detail/http_date.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velquin::detail {
namespace {

// Shared by the formatting, parsing and cache tests, so that all agree on one instant.
constexpr std::time_t nov6 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDate, FormatsImfFixdate) {
    EXPECT_EQ(formatHttpDate(nov6), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(formatHttpDate(4102444799), "Thu, 31 Dec 2099 23:59:59 GMT");
    // Leap days and the century rules, a time before 1970, and the ends four digits can write.
    EXPECT_EQ(formatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // 2100 is no leap year: 59 days after 1 January, 31 + 28, is already 1 March.
    EXPECT_EQ(formatHttpDate(4107542400), "Mon, 01 Mar 2100 00:00:00 GMT");
    // Division has to round down, not toward zero: -1 is second 86399 of the day before the epoch.
    EXPECT_EQ(formatHttpDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
    // Times outside years 0000 to 9999 are clamped to the nearest end, which keeps the text at its
    // fixed width.
    EXPECT_EQ(formatHttpDate(std::numeric_limits<std::time_t>::min()), "Sat, 01 Jan 0000 00:00:00 GMT");
    EXPECT_EQ(formatHttpDate(std::numeric_limits<std::time_t>::max()), "Fri, 31 Dec 9999 23:59:59 GMT");
}

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::time_t> seconds;
    };
    // Two-digit years resolve to different centuries: 94 is 1994, 26 is 2026. The form without a
    // zone pads a one-digit day with a space. Its row for the 16th is ten days of 86400 seconds
    // later yet still says Sun, so the weekday is not matched against the date.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37 1994", nov6},
        {"Sun Nov 16 08:49:37 1994", nov6 + 10 * 86400},
        {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
        {"\"etag\"", std::nullopt},
        {"", std::nullopt},
        {"Sun", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.text;
}

// The text is made once per second of the clock, whatever the number of answers.
TEST(HttpDate, CacheFormatsOncePerSecond) {
    std::time_t clock = nov6;
    // The clock is captured by reference, so adding to it below moves the cache's time.
    HttpDateCache cache([&] { return clock; });
    const std::string_view first = cache.now();
    EXPECT_EQ(first, "Sun, 06 Nov 1994 08:49:37 GMT");
    // Equal text would not prove reuse; the same address shows that the stored characters were
    // handed out again.
    EXPECT_EQ(cache.now().data(), first.data());
    clock += 1;
    EXPECT_EQ(cache.now(), "Sun, 06 Nov 1994 08:49:38 GMT");
}

}  // namespace
}  // namespace velquin::detail
