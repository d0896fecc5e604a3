#include "server/detail/open_file_cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace velquin::detail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What a reader of the cached descriptor gets: the whole file as the cache sized it.
std::string contentOf(const OpenFileCache::OpenFile& file) {
    std::string text(static_cast<std::size_t>(file.size), '\0');
    const ssize_t got = ::pread(file.fd(), text.data(), text.size(), 0);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
}

std::string served(OpenFileCache& cache, const fs::path& path) {
    const auto file = cache.open(path.c_str());
    return file ? contentOf(*file) : "<none>";
}

// A new bundle is unpacked beside the live one and renamed into its place, and the old one is
// deleted; the new files have the same names, sizes and modification times as the old ones.
TEST(OpenFileCache, NeverServesAFileOfABundleThatWasSwappedOut) {
    test::TempDir dir;
    const fs::path live = dir / "bundle", fresh = dir / "bundle.new", old = dir / "bundle.old";
    fs::create_directories(live);
    fs::create_directories(fresh);
    writeFile(live / "index.html", "old one");
    writeFile(fresh / "index.html", "new one");
    fs::last_write_time(fresh / "index.html", fs::last_write_time(live / "index.html"));
    OpenFileCache cache;
    ASSERT_EQ(served(cache, live / "index.html"), "old one");
    ASSERT_EQ(served(cache, live / "index.html"), "old one");  // now from the cache

    fs::rename(live, old);
    fs::rename(fresh, live);
    EXPECT_EQ(served(cache, live / "index.html"), "new one");
    fs::remove_all(old);
    EXPECT_EQ(served(cache, live / "index.html"), "new one");

    // One file replaced by rename, then the bundle removed altogether.
    writeFile(dir / "next.html", "the next");
    fs::rename(dir / "next.html", live / "index.html");
    EXPECT_EQ(served(cache, live / "index.html"), "the next");
    fs::remove_all(live);
    EXPECT_EQ(served(cache, live / "index.html"), "<none>");
}

TEST(OpenFileCache, SeesChangesMadeInPlace) {
    test::TempDir dir;
    const fs::path file = dir / "app.js";
    writeFile(file, "short");
    OpenFileCache cache;
    ASSERT_EQ(served(cache, file), "short");
    writeFile(file, "a longer text");
    EXPECT_EQ(served(cache, file), "a longer text");
    // A file that may no longer be read is opened again, and refused like any unreadable one.
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::none);
        EXPECT_EQ(served(cache, file), "<none>");
    }
}

// A rewrite on a file system with coarse times can leave the status-change time as it was; the
// validators kept with an entry come from its size and modification time, which then tell.
TEST(OpenFileCache, ARewriteThatKeepsTheChangeTimeIsStillAnotherFile) {
    struct stat before {};
    before.st_size = 5;
    before.st_mtim = {100, 0};
    before.st_ctim = {100, 0};
    struct stat grown = before, touched = before;
    grown.st_size = 13;
    touched.st_mtim.tv_nsec = 1;
    EXPECT_TRUE(OpenFileCache::sameFile(before, before));
    EXPECT_FALSE(OpenFileCache::sameFile(before, grown));
    EXPECT_FALSE(OpenFileCache::sameFile(before, touched));
}

TEST(OpenFileCache, OpensOnlyRegularFiles) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    OpenFileCache cache;
    for (const char* name : {"pipe", "folder", "missing"})
        EXPECT_EQ(served(cache, dir / name), "<none>") << name;
    EXPECT_EQ(served(cache, "/dev/null"), "<none>");
    // A regular file swapped for a FIFO is not opened either.
    writeFile(dir / "swap", "file");
    ASSERT_EQ(served(cache, dir / "swap"), "file");
    fs::remove(dir / "swap");
    ASSERT_EQ(::mkfifo((dir / "swap").c_str(), 0600), 0);
    EXPECT_EQ(served(cache, dir / "swap"), "<none>");
}

// An answer in progress keeps its descriptor when the cache lets the file go, and the cache
// holds no more than its capacity nor what has gone unused for its idle limit.
TEST(OpenFileCache, EvictsWithoutClosingWhatIsInUse) {
    test::TempDir dir;
    for (int i = 0; i < 4; ++i) writeFile(dir / std::to_string(i), "file " + std::to_string(i));
    OpenFileCache cache(2, 10s);
    const auto start = OpenFileCache::Clock::now();
    const auto first = cache.open((dir / "0").c_str(), start);
    ASSERT_TRUE(first);
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(cache.open((dir / std::to_string(i)).c_str(), start + 1s));
    EXPECT_EQ(first->handle.use_count(), 1);
    EXPECT_EQ(contentOf(*first), "file 0");
    const auto again = cache.open((dir / "3").c_str(), start + 2s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle.use_count(), 2);  // still cached
    const auto later = cache.open((dir / "3").c_str(), start + 30s);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->handle.use_count(), 2);  // opened afresh after the sweep: the old one is let go
    EXPECT_NE(later->handle, again->handle);
}

// On the server's loop a file is checked once per turn: a file swapped in the same turn is
// answered as it was at the check, and every later turn checks again. A cache that is gone
// before its turn ends leaves nothing behind for the loop.
TEST(OpenFileCache, ChecksAFileOncePerTurnOfItsLoop) {
    test::TempDir dir;
    const fs::path file = dir / "app.js", fresh = dir / "app.js.new";
    writeFile(file, "old");
    boost::asio::io_context loop;
    OpenFileCache cache(loop.get_executor());
    ASSERT_EQ(served(cache, file), "old");
    writeFile(fresh, "new");
    fs::rename(fresh, file);
    EXPECT_EQ(served(cache, file), "old");  // the same turn
    loop.run();
    loop.restart();
    EXPECT_EQ(served(cache, file), "new");
    fs::remove(file);
    loop.run();
    loop.restart();
    EXPECT_EQ(served(cache, file), "<none>");

    auto gone = std::make_unique<OpenFileCache>(loop.get_executor());
    writeFile(file, "again");
    EXPECT_EQ(served(*gone, file), "again");
    gone.reset();
    EXPECT_EQ(loop.run(), 1u);
}

}  // namespace
}  // namespace velquin::detail
