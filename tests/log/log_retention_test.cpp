/*
 * Checks which day directories the log clean-up deletes, first through AppLog::init and then by
 * calling sweepOldLogDays with a cut-off. The tests create real directories in a temporary place,
 * name them with dateKey, and look at which ones are left.
 */
#include "log/log_retention.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/local_time.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string daysBack(std::chrono::system_clock::time_point now, int days) {
    return dateKey(now - std::chrono::hours(24 * days));
}

TEST(LogRetention, InitRemovesOnlyDayDirectoriesPastFourteenDays) {
    test::TempDir dir;
    const auto now = localMidnight(2026, 12, 16) + 30min;
    test::ManualClock clock(now);
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog log(clock, logSealOf(crypto), {dir.path(), dir.path(), dir / "app", {}});
    const fs::path logDir = dir / "k9m2x7f4";
    // The keep subdirectory leaves each directory non-empty, so removal has to be recursive.
    // 269912 has the six digits of a day but month 99, so it is no date and stays.
    for (const std::string& name :
         {daysBack(now, 15), std::string("269912"), std::string("notes"), daysBack(now, 3)})
        fs::create_directories(logDir / name / "keep");
    fs::create_directories(logDir);
    std::ofstream(logDir / "123456") << "a file, not a day";

    log.init();
    EXPECT_FALSE(fs::exists(logDir / daysBack(now, 15)));
    EXPECT_TRUE(fs::exists(logDir / "269912"));
    EXPECT_TRUE(fs::exists(logDir / "notes"));
    EXPECT_TRUE(fs::exists(logDir / daysBack(now, 3)));
    EXPECT_TRUE(fs::exists(logDir / "123456"));
}

TEST(LogRetention, LaterInTheDayFourteenDaysBackGoesAndThirteenStays) {
    test::TempDir dir;
    // On 20 March the two names are 260306 and 260307, one on either side of the limit.
    const auto now = localMidnight(2026, 3, 20) + 15h;
    for (int days : {14, 13}) fs::create_directories(dir / daysBack(now, days));
    sweepOldLogDays(dir.path(), now - AppLog::retention);
    EXPECT_FALSE(fs::exists(dir / daysBack(now, 14)));
    EXPECT_TRUE(fs::exists(dir / daysBack(now, 13)));
}

// Passes as long as the call returns without throwing.
TEST(LogRetention, AMissingDirectoryIsNotAnError) {
    sweepOldLogDays("/nonexistent/velquin/logs", std::chrono::system_clock::now());
}

}  // namespace
}  // namespace velquin
