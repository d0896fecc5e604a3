/*
 * Replaces files in a temporary directory and checks that the target holds the full new content
 * after success and the old content after an abandoned write, with no extra entry left beside it.
 * Both the one-call write and the writer in pieces are covered; each reports failure as an error
 * that tests true.
 */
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
    // Shorter than the first text, so a leftover tail of the old content would show.
    ASSERT_FALSE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readWholeFile(file), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Only the owner may read and write the file.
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
    // The one entry is busy itself, so the failed write to missing/x created no directory either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AWriterInPiecesReplacesOnlyWhenCommitted) {
    test::TempDir dir;
    const auto file = dir / "record.enc";
    ASSERT_FALSE(writeFileAtomically(file, "old"));
    {
        // Leaves its scope without a commit, which must discard the piece already written.
        AtomicFileWriter abandoned(file);
        abandoned.write("half of a new");
    }
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    AtomicFileWriter writer(file);
    for (const char* piece : {"one ", "two ", "three"}) writer.write(piece);
    ASSERT_FALSE(writer.commit());
    EXPECT_EQ(readWholeFile(file), "one two three");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    AtomicFileWriter nowhere(dir / "missing" / "x");
    nowhere.write("data");
    // The missing directory is reported here, at the commit; the test needs no check after the
    // write.
    EXPECT_TRUE(nowhere.commit());
}

}  // namespace
}  // namespace velquin
