/*
 * Checks how much an archive may unpack to, and that moving unpacked files into a kept directory
 * does not leave it through symbolic links. The budget arithmetic is tested first on its own, then
 * through real extractions of archives that Python writes into a temporary directory. A refused
 * archive is judged by its error kind and text and by the bytes left on disk; the link tests look
 * at what lies behind the links afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "files/zip_extract.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MiB = 1024 * 1024;

// A deflated zip archive whose entries are `bytes` zero bytes ("zeros") or random ones.
struct Entry {
    std::string name;
    const char* kind;
    std::uint64_t bytes;
};
fs::path writeDeflatedZip(const test::TempDir& dir, const std::string& name,
                          const std::vector<Entry>& entries) {
    // The script is generated next to the archive and makes the content itself, so megabytes of
    // data need only a number here. Entry names go between single quotes unescaped and must
    // therefore be plain.
    const fs::path file = dir / name;
    std::string script =
        "import os, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    for (const Entry& e : entries)
        script += "z.writestr('" + e.name + "', " +
                  (std::string(e.kind) == "zeros" ? "bytes(" : "os.urandom(") + std::to_string(e.bytes) +
                  "))\n";
    script += "z.close()\n";
    std::ofstream(file.string() + ".py") << script;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(("python3 " + file.string() + ".py " + file.string()).c_str()), 0);
    return file;
}

TEST(ZipLimits, TheBudgetIsTheRatioOfTheArchiveBetweenTheFloorAndTheTotal) {
    const ZipLimits limits;  // 4 GiB, 200:1 above 64 MiB
    struct Case {
        std::uint64_t archive, budget;
    };
    // 100,000 bytes times 200 is 20 million, below 64 MiB, so the floor applies; 1 MiB gives 200
    // MiB; 100 MiB would give 20,000 MiB and is capped at 4096. Multiplying the last size by 200
    // would overflow 64 bits, and it must still end at the cap.
    for (const Case& c : {Case{0, 64 * MiB}, Case{100'000, 64 * MiB}, Case{1 * MiB, 200 * MiB},
                          Case{100 * MiB, 4096 * MiB}, Case{UINT64_MAX / 2, 4096 * MiB}})
        EXPECT_EQ(limits.budgetFor(c.archive), c.budget) << c.archive;
}

TEST(ZipLimits, AnArchiveStopsWhenItsOutputPassesTheBudget) {
    test::TempDir dir;
    // Three MiB of zeros deflate to a few KiB: far beyond 200:1.
    const fs::path bomb =
        writeDeflatedZip(dir, "bomb.zip", {{"a", "zeros", MiB}, {"b", "zeros", MiB}, {"c", "zeros", MiB}});
    // Random bytes hardly shrink, so this archive is about as large as its content.
    const fs::path media = writeDeflatedZip(dir, "media.zip", {{"m", "random", 2 * MiB}});
    struct Case {
        const char* what;
        fs::path archive;
        ZipLimits limits;
        std::string refusal;  // empty: unpacked whole
    };
    // The bomb unpacks to 3 MiB. A floor of 1 MiB leaves too small a budget, one of 4 MiB is
    // enough, and a total of 2 MiB wins over that same floor. The media archive has no floor to
    // help it, but a ratio of 2 allows about 4 MiB for its 2 MiB.
    const Case cases[] = {
        {"ratio beyond the floor",
         bomb,
         {.maxTotalBytes = 64 * MiB, .maxRatio = 200, .ratioFloorBytes = MiB},
         "unpacks to more than 200 times its size of "},
        {"below the floor",
         bomb,
         {.maxTotalBytes = 64 * MiB, .maxRatio = 200, .ratioFloorBytes = 4 * MiB},
         ""},
        {"past the total",
         bomb,
         {.maxTotalBytes = 2 * MiB, .maxRatio = 200, .ratioFloorBytes = 4 * MiB},
         "unpacks to more than 2 MiB"},
        {"incompressible data", media, {.maxTotalBytes = 64 * MiB, .maxRatio = 2, .ratioFloorBytes = 0}, ""},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "out";
        // Files of an earlier case would be added to the sum of written bytes below.
        fs::remove_all(out);
        fs::create_directories(out);
        const auto unpacked = extractZip(c.archive, out, AbsoluteEntryNames::skip, c.limits);
        if (c.refusal.empty()) {
            EXPECT_TRUE(unpacked) << c.what << ": " << unpacked.error().text;
            continue;
        }
        ASSERT_FALSE(unpacked) << c.what;
        EXPECT_EQ(unpacked.error().kind, ZipError::Kind::tooLarge) << c.what;
        EXPECT_NE(unpacked.error().text.find(c.refusal), std::string::npos)
            << c.what << ": " << unpacked.error().text;
        // Counted as written: nothing past the budget reached the disk.
        std::uint64_t written = 0;
        for (auto& f : fs::recursive_directory_iterator(out))
            if (f.is_regular_file()) written += f.file_size();
        EXPECT_LE(written, c.limits.budgetFor(fs::file_size(c.archive))) << c.what;
    }
}

TEST(ZipLimits, KeptFilesAreNeverWrittenThroughALink) {
    test::TempDir dir;
    const fs::path outside = dir / "outside", dest = dir / "dest", from = dir / "from";
    for (const auto& d : {outside, dest, from}) fs::create_directories(d);
    std::ofstream(outside / "target.txt") << "outside";
    // One link sits directly in the destination and one a level deeper, so checking only the first
    // component of a path would miss the second.
    fs::create_directory_symlink(outside, dest / "sub");
    fs::create_directories(dest / "deep");
    fs::create_directory_symlink(outside, dest / "deep" / "er");
    fs::create_symlink(outside / "target.txt", dest / "file.txt");
    std::ofstream(from / "file.txt") << "new";

    // A link in place of a file is replaced, never followed.
    ASSERT_TRUE(moveFilesInto(from, dest));
    EXPECT_FALSE(fs::is_symlink(dest / "file.txt"));
    // Three bytes is "new"; the link's target holds the seven of "outside", so the size tells
    // which of them is there.
    EXPECT_EQ(fs::file_size(dest / "file.txt"), 3u);

    // A link in place of a directory, at any depth, fails the move.
    for (const fs::path& inner : {fs::path("sub") / "x.txt", fs::path("deep") / "er" / "y.txt"}) {
        // The source tree is rebuilt so that it holds only the one file whose path crosses the
        // link.
        fs::remove_all(from);
        fs::create_directories((from / inner).parent_path());
        std::ofstream(from / inner) << "planted";
        const auto moved = moveFilesInto(from, dest);
        ASSERT_FALSE(moved) << inner;
        EXPECT_EQ(moved.error().kind, ZipError::Kind::io);
        // This is where the file would have landed had the link been followed.
        EXPECT_FALSE(fs::exists(outside / inner.filename())) << inner;
    }
    // Replacing the link file.txt must not have changed the file it pointed to.
    std::ifstream in(outside / "target.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

}  // namespace
}  // namespace velquin
