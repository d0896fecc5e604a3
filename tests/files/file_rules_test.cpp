/*
 * Checks two rules without any file access: when a progress notification may be sent, and whether
 * a path lies inside a base directory. Time comes from a clock moved by hand, so the spacing is
 * exact to the millisecond.
 */
#include <gtest/gtest.h>

#include "files/path_confinement.hpp"
#include "files/progress_throttle.hpp"
#include "support/manual_clock.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

// The calls fall at 0, 50, 99, 100, 101 and 102 ms. The one at 100 passes because the spacing
// counts from the last one sent, not from the refused ones; the one at 101 passes only because it
// completes.
TEST(ProgressThrottle, FirstAtOnceThenOneEvery100msAndAlwaysTheLast) {
    test::ManualClock clock(std::chrono::system_clock::now());
    ProgressThrottle throttle(clock);
    EXPECT_TRUE(throttle.shouldSend(1000, 10000));
    clock.advance(50ms);
    EXPECT_FALSE(throttle.shouldSend(2000, 10000));
    clock.advance(49ms);
    EXPECT_FALSE(throttle.shouldSend(3000, 10000));
    clock.advance(1ms);
    EXPECT_TRUE(throttle.shouldSend(4000, 10000));
    clock.advance(1ms);
    EXPECT_TRUE(throttle.shouldSend(10000, 10000)) << "the completing notification is never dropped";
    clock.advance(1ms);
    EXPECT_FALSE(throttle.shouldSend(20000, -1)) << "without a length there is no completing one";
}

TEST(ProgressThrottle, BytesBeyondTheAnnouncedLengthPassOnlyOnce) {
    test::ManualClock clock(std::chrono::system_clock::now());
    ProgressThrottle throttle(clock);
    EXPECT_TRUE(throttle.shouldSend(100, 1000));
    EXPECT_TRUE(throttle.shouldSend(1000, 1000));
    // The clock has not moved since the completing call, so being at or past the length must not
    // count as completing again.
    for (std::int64_t received : {2000, 3000, 4000})
        EXPECT_FALSE(throttle.shouldSend(received, 1000)) << received;
    clock.advance(100ms);
    EXPECT_TRUE(throttle.shouldSend(5000, 1000)) << "the spacing still holds";
}

TEST(PathConfinement, WholeComponentsAfterLexicalNormalisation) {
    struct Case {
        const char* base;
        const char* path;
        bool inside;
    };
    // "/s2/a" and "/sibling" begin with the text "/s" but not with the component, and an empty
    // base contains nothing, not even an empty path.
    for (const Case& c : {Case{"/s", "/s", true}, Case{"/s", "/s/", true}, Case{"/s/", "/s/a/b", true},
                          Case{"/s", "/s/./a/../b", true}, Case{"/s", "/s/../x", false},
                          Case{"/s", "/sibling", false}, Case{"/s", "/s2/a", false}, Case{"/s", "/", false},
                          Case{"/s", "s/a", false}, Case{"/s", "/s//a", true}, Case{"", "/etc", false},
                          Case{"", "", false}, Case{"", "relative", false}})
        EXPECT_EQ(isSameOrInside(c.base, c.path), c.inside) << c.base << " " << c.path;
    EXPECT_EQ(normalisedPath("/s/tmp/./sub/"), "/s/tmp/sub");
}

}  // namespace
}  // namespace velquin
