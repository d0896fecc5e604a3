/*
 * Checks how a file's tag and date are made from its stat data, and how a request's conditional
 * fields are judged against them. The outcome has two parts: a kind (proceed, not modified or
 * precondition failed) and whether a Range may still be honoured. The tests cover a file with
 * validators first, then an answer that has none, passed as a null pointer.
 */
#include "server/detail/conditional_request.hpp"

#include <gtest/gtest.h>

namespace velquin::detail {
namespace {

using Kind = ConditionOutcome::Kind;

TEST(Validators, StrongTagFromInodeSizeAndModificationTime) {
    struct stat st {};
    st.st_ino = 0x1234;
    st.st_size = 1000;
    // The tag joins inode, size and time in hexadecimal: 0x1234 stays 1234, 1000 becomes 3e8, and
    // 784111777 seconds plus 5 nanoseconds, taken as 784111777000000005 nanoseconds, become
    // ae1b981bc490a05.
    st.st_mtim = {784111777, 5};
    // The second argument is the current time, here ten seconds after the change, so the
    // modification time is passed on as it is.
    const Validators v = validatorsOf(st, 784111777 + 10);
    EXPECT_EQ(v.etag, "\"1234-3e8-ae1b981bc490a05\"");
    EXPECT_EQ(v.lastModified, 784111777);
    // Each of the three moves the tag; a modification time in the future is not announced.
    struct stat other = st;
    other.st_mtim.tv_nsec = 6;
    EXPECT_NE(validatorsOf(other, 784111787).etag, v.etag);
    // Starting again from st keeps one field different at a time, so each check proves that its
    // own field counts.
    other = st;
    other.st_size = 1001;
    EXPECT_NE(validatorsOf(other, 784111787).etag, v.etag);
    other = st;
    other.st_ino = 0x1235;
    EXPECT_NE(validatorsOf(other, 784111787).etag, v.etag);
    // Here the clock is 777 seconds behind the file, and the clock's time is returned in place of
    // the file's.
    EXPECT_EQ(validatorsOf(st, 784111000).lastModified, 784111000);
}

// RFC 9110 §13.2.2, in its order, for a file with a tag and a date.
TEST(ConditionalRequest, PreconditionsInTheirOrder) {
    const Validators file{"\"a-1\"", 784111777};
    // The same second as the file's 784111777; the next two lie one second to either side, which
    // tests the exact border of each date comparison.
    const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    const std::string earlier = "Sun, 06 Nov 1994 08:49:36 GMT";
    const std::string later = "Sun, 06 Nov 1994 08:49:38 GMT";
    struct Case {
        http::verb method;
        // A list of pairs rather than a map, so that a row can send the same field twice.
        std::vector<std::pair<http::field, std::string>> fields;
        Kind kind;
        // Turns false when a Range comes with an If-Range that does not match; an If-Range without
        // a Range leaves it true.
        bool rangeAllowed;
    };
    using F = http::field;
    const auto get = http::verb::get;
    // Tags are compared in two ways. If-None-Match accepts the weak W/"a-1" as equal to "a-1",
    // while If-Match and If-Range demand a strong tag and turn the weak one down. A tag without
    // its quotes matches nothing.
    const Case cases[] = {
        {get, {}, Kind::proceed, true},
        {get, {{F::if_none_match, "\"a-1\""}}, Kind::notModified, true},
        {get, {{F::if_none_match, "W/\"a-1\""}}, Kind::notModified, true},
        {get, {{F::if_none_match, "\"x\", \"a-1\""}}, Kind::notModified, true},
        {get, {{F::if_none_match, "\"x\""}, {F::if_none_match, "\"a-1\""}}, Kind::notModified, true},
        {get, {{F::if_none_match, "*"}}, Kind::notModified, true},
        {get, {{F::if_none_match, "\"x\""}}, Kind::proceed, true},
        {get, {{F::if_none_match, "a-1"}}, Kind::proceed, true},
        {http::verb::head, {{F::if_none_match, "\"a-1\""}}, Kind::notModified, true},
        {get, {{F::if_modified_since, lastModified}}, Kind::notModified, true},
        {get, {{F::if_modified_since, later}}, Kind::notModified, true},
        {get, {{F::if_modified_since, earlier}}, Kind::proceed, true},
        {get, {{F::if_modified_since, "yesterday"}}, Kind::proceed, true},
        // If-None-Match present: If-Modified-Since is not looked at.
        {get, {{F::if_none_match, "\"x\""}, {F::if_modified_since, later}}, Kind::proceed, true},
        {get, {{F::if_match, "\"a-1\""}}, Kind::proceed, true},
        {get, {{F::if_match, "*"}}, Kind::proceed, true},
        {get, {{F::if_match, "\"x\""}}, Kind::preconditionFailed, true},
        {get, {{F::if_match, "W/\"a-1\""}}, Kind::preconditionFailed, true},
        {get, {{F::if_match, "\"x\""}, {F::if_none_match, "\"a-1\""}}, Kind::preconditionFailed, true},
        {get, {{F::if_unmodified_since, earlier}}, Kind::preconditionFailed, true},
        {get, {{F::if_unmodified_since, lastModified}}, Kind::proceed, true},
        // If-Match present: If-Unmodified-Since is not looked at.
        {get, {{F::if_match, "\"a-1\""}, {F::if_unmodified_since, earlier}}, Kind::proceed, true},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, "\"a-1\""}}, Kind::proceed, true},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, lastModified}}, Kind::proceed, true},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, "\"stale\""}}, Kind::proceed, false},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, "W/\"a-1\""}}, Kind::proceed, false},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, earlier}}, Kind::proceed, false},
        {get, {{F::range, "bytes=0-1"}, {F::if_range, "not a date"}}, Kind::proceed, false},
        {get, {{F::if_range, "\"stale\""}}, Kind::proceed, true},
    };
    for (const auto& c : cases) {
        ServerRequest request(c.method, "/f", 11);
        std::string shown;
        for (const auto& [name, value] : c.fields) {
            // insert adds a field line where set would replace the earlier one; the row with two
            // If-None-Match lines needs both, as its match is in the second.
            request.insert(name, value);
            shown += std::string(http::to_string(name)) + ": " + value + "; ";
        }
        // The rows have no names, so the fields gathered in shown identify the one that failed.
        const auto outcome = evaluateConditions(request, &file);
        EXPECT_EQ(outcome.kind, c.kind) << shown;
        EXPECT_EQ(outcome.rangeAllowed, c.rangeAllowed) << shown;
    }
}

// An answer without validators: only "*" matches, and an If-Range never does.
TEST(ConditionalRequest, WithoutValidators) {
    ServerRequest request(http::verb::get, "/decrypt-audio", 11);
    request.set(http::field::if_none_match, "\"a-1\"");
    // Later than any date the file above has, yet the answer is still sent, since there is no
    // modification time to compare and If-None-Match is present as well.
    request.set(http::field::if_modified_since, "Sun, 06 Nov 2094 08:49:37 GMT");
    EXPECT_EQ(evaluateConditions(request, nullptr).kind, Kind::proceed);
    // set replaces the tag from before, so "*" stands alone.
    request.set(http::field::if_none_match, "*");
    EXPECT_EQ(evaluateConditions(request, nullptr).kind, Kind::notModified);
    ServerRequest ranged(http::verb::get, "/decrypt-audio", 11);
    ranged.set(http::field::range, "bytes=0-1");
    ranged.set(http::field::if_range, "\"a-1\"");
    EXPECT_FALSE(evaluateConditions(ranged, nullptr).rangeAllowed);
    // With no tag to compare, a named If-Match cannot hold, and this failure decides the kind
    // whatever If-Range says.
    ranged.set(http::field::if_match, "\"a-1\"");
    EXPECT_EQ(evaluateConditions(ranged, nullptr).kind, Kind::preconditionFailed);
}

}  // namespace
}  // namespace velquin::detail
