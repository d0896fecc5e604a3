/*
 * Checks what a signed bundle's trusted comment may say and when an archive is accepted.
 * BundleStamp::parse reads the name and timestamp from the comment, and checkBundleSignature
 * compares them with the wanted entry and the installed timestamp once the signature has held. The
 * archive, key and signature come from one shared fixture and belong together.
 */
#include "sdk/detail/bundle_signature.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/minisign_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velquin::detail {
namespace {

using namespace test::minisign_fixture;

TEST(BundleStamp, ReadsNameAndTimestampOnly) {
    struct Case {
        std::string_view comment;
        std::optional<std::pair<std::string, std::int64_t>> stamp;
    };
    // Both keys must appear exactly once, in either order, and other words are ignored. The
    // timestamp takes digits only and must fit in 64 signed bits, so the twenty nines are refused
    // rather than wrapped.
    const Case cases[] = {
        {"name=main timestamp=1766000000", std::pair<std::string, std::int64_t>{"main", 1766000000}},
        {"timestamp=5 name=portal build=7 hashed", std::pair<std::string, std::int64_t>{"portal", 5}},
        {"timestamp:1766000000\tfile:main.zip\thashed", std::nullopt},  // minisign's default comment
        {"name=main", std::nullopt},
        {"timestamp=1", std::nullopt},
        {"name=main timestamp=", std::nullopt},
        {"name=main timestamp=12x", std::nullopt},
        {"name=main timestamp=-1", std::nullopt},
        {"name=main timestamp=99999999999999999999", std::nullopt},
        {"name=main name=other timestamp=1", std::nullopt},
        {"name=main timestamp=1 timestamp=2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stamp = BundleStamp::parse(c.comment);
        // Has to be an ASSERT: the comparison below dereferences c.stamp, which is valid only if
        // both sides agree.
        ASSERT_EQ(stamp.has_value(), c.stamp.has_value()) << c.comment;
        if (stamp) {
            EXPECT_EQ(std::pair(stamp->name, stamp->timestamp), *c.stamp) << c.comment;
        }
    }
}

TEST(BundleSignature, TheSignatureThenTheNameThenTheTimestamp) {
    test::TempDir dir;
    const auto archive = dir / "main.zip";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is checked.
    std::ofstream(archive, std::ios::binary) << kData;
    const BundleTrust trust = BundleTrust::ofKeys({std::string(kKey)});
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::int64_t> installed;
        Result<std::string> outcome;
    };
    // The signature speaks for main at 1766000000. An equal installed timestamp passes, so the
    // same bundle can be installed again; one second more, 1766000001, is refused as a downgrade.
    // Without an installed timestamp there is nothing to compare.
    const Case cases[] = {
        {"first install", "main", std::nullopt, "name=main timestamp=1766000000"},
        {"same timestamp", "main", 1766000000, "name=main timestamp=1766000000"},
        {"newer", "main", 1765999999, "name=main timestamp=1766000000"},
        {"older", "main", 1766000001,
         fail("timestamp 1766000000 is older than the installed bundle's 1766000001")},
        {"another entry", "portal", std::nullopt, fail("signed for \"main\", not \"portal\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkBundleSignature(trust, archive, kSignature, c.id, c.installed), c.outcome) << c.name;
    // The signature is checked before what it says is read.
    EXPECT_EQ(
        checkBundleSignature(BundleTrust::ofKeys({std::string(kOtherKey)}), archive, kSignature, "portal", 1),
        fail("signed by unknown key 94D676FCA3FEF71B"));
    // A key that cannot be read is listed as unusable, and the good key beside it is not.
    EXPECT_EQ(BundleTrust::ofKeys({"not a key", std::string(kKey)}).unusable,
              std::vector<std::string>{"not a key"});
}

}  // namespace
}  // namespace velquin::detail
