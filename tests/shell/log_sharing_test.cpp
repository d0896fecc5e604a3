#include "shell/log_sharing.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/local_time.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> entriesOf(const fs::path& archive) {
    std::set<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.insert(zip_get_name(zip, i, 0));
    zip_discard(zip);
    return names;
}

struct LogSharing : ::testing::Test {
    test::TempDir dir;
    test::ManualClock clock{localMidnight(2026, 12, 16) + 9h};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    // The support directory is a file: the log directory cannot be made.
    AppLog log{clock, logSealOf(crypto), {dir / "blocked" / "support", dir / "tmp", dir / "private", {}}};

    void SetUp() override {
        crypto.init();
        std::ofstream(dir / "blocked") << "not a directory";
        fs::create_directories(dir / "tmp");
    }
};

// The log could not start: what there is (the lines held in memory, as a part the log reader
// opens like any other, and the panic file) is still shared, from a worker thread.
TEST_F(LogSharing, ALogThatCouldNotStartSharesItsLinesAndThePanicFile) {
    const auto started = log.init();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, LogError::Kind::io);
    EXPECT_TRUE(started.error().text.starts_with("filesystem error: Cannot create the log directory: "))
        << started.error().text;
    log.append("09:00:00.000 AppShell [INF] held in memory");
    log.reportError("Uncaught", "cannot create the log directory");
    ASSERT_TRUE(fs::exists(log.panicFilePath()));
    const LogShareJob job = prepareLogShare(log, crypto);
    std::expected<bool, LogError> shared;
    std::thread worker([&] { shared = job.run(); });
    worker.join();
    ASSERT_TRUE(shared.has_value()) << shared.error().text;
    EXPECT_TRUE(*shared);
    EXPECT_EQ(entriesOf(log.archivePath()),
              (std::set<std::string>{"261216/", "261216/a1.bin", "qv_app_panic.log"}));
    EXPECT_FALSE(fs::exists(dir / "private" / "unsaved-log"));
}

TEST_F(LogSharing, NothingHeldAndNoPanicFileIsNothingToShare) {
    const LogShareJob job = prepareLogShare(log, crypto);
    EXPECT_EQ(job.run(), false);
}

}  // namespace
}  // namespace velquin
