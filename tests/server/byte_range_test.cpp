/*
 * Pins how a Range header and a file length become one answer, and how a path's name becomes a
 * content type. Table rows pass through parseByteRange, which yields a kind and, for a range, its
 * first and last byte. The kind is compared for each row, the bounds only where a range is
 * expected. The content type checks call mimeTypeFor directly and share nothing with the table.
 */
#include "server/byte_range.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

using Kind = ByteRangeRequest::Kind;

TEST(ByteRange, RangesByTheRules) {
    struct Case {
        const char* header;  // nullptr: no header
        std::int64_t length;
        Kind kind;
        // Both ends are inclusive, so 0 and 0 with Kind::range mean one byte. For the other kinds
        // the zeros are fillers and are not compared.
        std::int64_t start, end;
    };
    // With 1000 bytes, "-100" counts from the end: 1000 - 100 = 900, up to 999. "-5000" asks for
    // more than there is and starts at 0, and an end past the file is cut to 999. A start at or
    // past the length has nothing to cut to, so "1000-" is unsatisfiable. A unit other than bytes
    // counts as no header at all.
    const Case cases[] = {
        {nullptr, 1000, Kind::whole, 0, 0},
        {"items=0-5", 1000, Kind::whole, 0, 0},
        {"bytes=0-0", 1000, Kind::range, 0, 0},
        {"bytes=100-", 1000, Kind::range, 100, 999},
        {"bytes=-100", 1000, Kind::range, 900, 999},
        {"bytes=-5000", 1000, Kind::range, 0, 999},
        {"bytes=0-99999", 1000, Kind::range, 0, 999},
        {"bytes=-", 1000, Kind::range, 0, 999},
        {"bytes=500-100", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=5", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::unsatisfiable, 0, 0},
        {"bytes=-", 0, Kind::unsatisfiable, 0, 0},
        // Numbers past 64 bits lie beyond the end of any file.
        {"bytes=0-99999999999999999999", 1000, Kind::range, 0, 999},
        {"bytes=990-18446744073709551616", 1000, Kind::range, 990, 999},
        {"bytes=99999999999999999999-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=99999999999999999999-99999999999999999999", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-99999999999999999999", 1000, Kind::range, 0, 999},
        {"bytes=9223372036854775807-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-9223372036854775807", 1000, Kind::range, 0, 999},
        // A list: blanks around its elements and empty elements mean nothing.
        {"bytes=5-,", 1000, Kind::range, 5, 999},
        {"bytes=,0-5", 1000, Kind::range, 0, 5},
        {"bytes= 0-5", 1000, Kind::range, 0, 5},
        {"bytes=0-5 ,\t, ", 1000, Kind::range, 0, 5},
        {"bytes=", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes= , ", 1000, Kind::unsatisfiable, 0, 0},
        // Two satisfiable ranges or more: the whole file; one of several: that one.
        {"bytes=0-1,5-9", 1000, Kind::whole, 0, 0},
        {"bytes=0-0,-1", 1000, Kind::whole, 0, 0},
        {"bytes=0-1,1-2", 1000, Kind::whole, 0, 0},
        {"bytes=0-1,2000-3000", 1000, Kind::range, 0, 1},
        {"bytes=2000-3000,-0,500-100", 1000, Kind::unsatisfiable, 0, 0},
        // What is not a range of decimal numbers, anywhere in the list, is unsatisfiable.
        {"bytes=a-b", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=1-x", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=+1-2", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=1-+2", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0x1-2", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0 -5", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-1-2", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-1,a-b", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-1;5-9", 1000, Kind::unsatisfiable, 0, 0},
    };
    for (const Case& c : cases) {
        // A string_view must not be built from a null pointer, and an absent header has to stay
        // distinct from an empty one.
        const auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
        const auto got = parseByteRange(header, c.length);
        EXPECT_EQ(got.kind, c.kind) << (c.header ? c.header : "none") << " of " << c.length;
        if (c.kind == Kind::range) {
            // Comparing the pair shows both bounds in one failure message.
            EXPECT_EQ(std::make_pair(got.start, got.end), std::make_pair(c.start, c.end)) << c.header;
        }
    }
}

TEST(ByteRange, ContentTypesByExtension) {
    EXPECT_EQ(mimeTypeFor("/x/Photo.JPG"), "image/jpeg");
    // Only the last extension counts, so this is gz and not tar; the line above shows that case is
    // ignored.
    EXPECT_EQ(mimeTypeFor("archive.tar.gz"), "application/gzip");
    EXPECT_EQ(mimeTypeFor("/x/README"), "application/octet-stream");
    // A leading dot marks a hidden file, not an extension, so the name falls back to the type for
    // unknown content.
    EXPECT_EQ(mimeTypeFor("/x/.bashrc"), "application/octet-stream");
    EXPECT_EQ(mimeTypeFor("a.map"), "application/json");
    EXPECT_EQ(mimeTypeFor("index.html"), "text/html; charset=utf-8");
    // The dot belongs to the directory; the search for an extension must stop at the last slash.
    EXPECT_EQ(mimeTypeFor("dir.v2/file"), "application/octet-stream");
}

}  // namespace
}  // namespace velquin
