#include "core/atomic_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const auto file = dir / "record.enc";
    ASSERT_FALSE(writeFileAtomically(file, "first version, longer"));
    ASSERT_FALSE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readWholeFile(file), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicFile, FailuresAreReportedAndKeepTheOldContent) {
    test::TempDir dir;
    EXPECT_TRUE(writeFileAtomically(dir / "missing" / "x", "data"));
    EXPECT_EQ(readWholeFile(dir / "missing" / "x").error(), std::errc::no_such_file_or_directory);
    // A directory in the file's place: the rename fails, nothing is left behind.
    fs::create_directories(dir / "busy" / "inner");
    EXPECT_TRUE(writeFileAtomically(dir / "busy", "data"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velquin
