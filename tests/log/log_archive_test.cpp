/*
 * Checks the sharing of logs end to end: a real AppLog writes into a temporary directory under a
 * manual clock, shareLogs packs the day directories into one zip and passes its path to a
 * callback, and the tests reopen that zip with libzip. Three outcomes are told apart: true once an
 * archive was handed over, false when there was nothing to share, and an error value.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <set>

#include "core/local_time.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ShareLogsTest : ::testing::Test {
    test::TempDir dir;
    test::ManualClock clock{localMidnight(2026, 12, 16) + 9h};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    // Built from dir, clock and crypto, so it must stay declared after them. Its init() is left to
    // each test because one case shares before it.
    AppLog log{clock, logSealOf(crypto), {dir / "support", dir.path(), dir / "private", {}}};
    std::vector<fs::path> handedOver;
    std::function<void(const fs::path&)> handOver = [this](const fs::path& p) { handedOver.push_back(p); };

    void SetUp() override { crypto.init(); }
};

TEST_F(ShareLogsTest, NothingToShareBeforeInitOrWithAnEmptyLogDirectory) {
    EXPECT_EQ(log.shareLogs(handOver), false);
    log.init();
    fs::create_directories(log.logDir() / "261215");  // a day without parts is still nothing
    EXPECT_EQ(log.shareLogs(handOver), false);
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(ShareLogsTest, ArchivesDaysAndPartsByRelativeNameWithTheirTimes) {
    log.init();
    log.append("pending lines are written first");
    fs::create_directories(log.logDir() / "261215");
    std::ofstream(log.logDir() / "261215" / "a1.bin") << "older";
    std::ofstream(log.logDir() / "261215" / ".a2.bin.tmp123") << "an interrupted write";
    // The seconds are even because zip's classic time field counts in steps of two: 13:14:16 fits
    // it exactly, 13:14:17 would not.
    const auto stamp = std::chrono::file_clock::from_sys(localMidnight(2026, 12, 15) + 13h + 14min + 16s);
    fs::last_write_time(log.logDir() / "261215" / "a1.bin", stamp);
    // A stale archive from an earlier share is replaced.
    fs::create_directories(dir / "private");
    std::ofstream(dir / "private" / "logs.zip") << "stale";

    ASSERT_EQ(log.shareLogs(handOver), true);
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0], dir / "private" / "logs.zip");
    // The directory was made above with default permissions, so the share itself has to narrow it
    // to its owner.
    EXPECT_EQ(fs::status(dir / "private").permissions() & fs::perms::all, fs::perms::owner_all);

    int error = 0;
    zip_t* zip = zip_open(handedOver[0].c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.insert(zip_get_name(zip, i, 0));
    // 261216 is the clock's own day, holding the pending line; the leftover .tmp123 file must not
    // appear.
    EXPECT_EQ(names, (std::set<std::string>{"261215/", "261215/a1.bin", "261216/", "261216/a1.bin"}));
    zip_stat_t st;
    ASSERT_EQ(zip_stat(zip, "261215/a1.bin", 0, &st), 0);
    EXPECT_EQ(st.mtime, std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(stamp)));
    EXPECT_EQ(st.size, 5u);
    zip_close(zip);
}

TEST_F(ShareLogsTest, AnUnusableTemporaryDirectoryIsAnError) {
    log.init();
    log.append("x");
    std::ofstream(dir / "private") << "a file where the directory should be";
    const auto result = log.shareLogs(handOver);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, LogError::Kind::io);
    EXPECT_NE(result.error().text.find("temporary directory"), std::string::npos);
}

}  // namespace
}  // namespace velquin
