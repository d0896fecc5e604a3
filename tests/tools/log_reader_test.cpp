/*
 * Checks that visitLogParts gives the same parts in the same order from a log directory and from
 * the archive that writeLogArchive makes of it, and that oversized parts and unreadable sources
 * come back as error text. Both reader tests build their files in a temporary directory of their
 * own. The last test leaves the reader aside and calls log_part::open with a plain lambda as the
 * opener, so it needs no key.
 */
#include "tools/log_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "log/log_archive.hpp"
#include "log/log_part.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesFrom(const fs::path& source) {
    std::vector<std::string> names;
    const auto error = visitLogParts(source, [&](const std::string& name, const std::string& stored) {
        names.push_back(name + "=" + stored);
    });
    EXPECT_EQ(error, "");
    return names;
}

TEST(LogReader, ReadsDaysInDateOrderAndPartsByNumberFromEveryForm) {
    test::TempDir dir;
    const fs::path logDir = dir / "k9m2x7f4";
    // Creation order differs from the expected order, and a10 sorts before a9 as text, so only a
    // numeric comparison gives 1, 9, 10. Each file holds its own day and name, which shows that
    // name and content stay paired.
    for (const auto& [day, part] : std::vector<std::pair<std::string, std::string>>{
             {"261216", "a10.bin"}, {"261216", "a9.bin"}, {"261215", "a1.bin"}, {"261216", "a1.bin"}}) {
        fs::create_directories(logDir / day);
        std::ofstream(logDir / day / part) << day + "/" + part;
    }
    std::ofstream(logDir / "261216" / "notes.txt") << "not a part";
    const std::vector<std::string> expected = {"261215/a1.bin=261215/a1.bin", "261216/a1.bin=261216/a1.bin",
                                               "261216/a9.bin=261216/a9.bin",
                                               "261216/a10.bin=261216/a10.bin"};
    EXPECT_EQ(namesFrom(logDir), expected);

    ASSERT_TRUE(writeLogArchive(logDir, dir / "private", dir / "private" / "logs.zip"));
    EXPECT_EQ(namesFrom(dir / "private" / "logs.zip"), expected);

    // A single part file is not listed relative to a directory, so its name comes back without the
    // day.
    EXPECT_EQ(namesFrom(logDir / "261216" / "a9.bin"), std::vector<std::string>{"a9.bin=261216/a9.bin"});
    EXPECT_NE(visitLogParts(dir / "missing.bin", [](auto&, auto&) {}), "");
    // The .zip extension alone selects the archive path, so this reaches the failed open.
    std::ofstream(dir / "broken.zip") << "PK not really";
    EXPECT_NE(visitLogParts(dir / "broken.zip", [](auto&, auto&) {}), "");
}

TEST(LogReader, PartsLargerThanAnyTheClientWritesAreRefusedUnread) {
    test::TempDir dir;
    const fs::path logDir = dir / "k9m2x7f4";
    fs::create_directories(logDir / "261216");
    // Compresses to a few KiB in the archive, which claims (and holds) more than the cap.
    std::ofstream(logDir / "261216" / "a1.bin") << std::string(log_part::maxPartBytes + 1, 'A');
    // Sorts after the refused a1.bin, so its visit proves that reading goes on past a refusal.
    std::ofstream(logDir / "261216" / "a2.bin") << "small";
    ASSERT_TRUE(writeLogArchive(logDir, dir / "private", dir / "private" / "logs.zip"));
    // The archive itself is far below the cap, so the refusal has to come from the unpacked size.
    ASSERT_LT(fs::file_size(dir / "private" / "logs.zip"), 1'000'000u);

    for (const fs::path& source : {logDir, dir / "private" / "logs.zip"}) {
        std::vector<std::string> visited;
        const std::string error = visitLogParts(
            source, [&](const std::string& name, const std::string&) { visited.push_back(name); });
        EXPECT_EQ(visited, std::vector<std::string>{"261216/a2.bin"}) << source;
        EXPECT_EQ(error, "261216/a1.bin: larger than 16 MiB, not a log part") << source;
    }
    // A sparse part far larger than memory is refused by its size, before any read.
    const fs::path huge = dir / "a9.bin";
    std::ofstream(huge).close();
    // 1 << 30 bytes is 1 GiB, 64 times the 16 MiB cap.
    fs::resize_file(huge, std::uint64_t{1} << 30);
    bool visited = false;
    EXPECT_NE(visitLogParts(huge, [&](auto&, auto&) { visited = true; }), "");
    EXPECT_FALSE(visited);
    // Nor is anything that is not a regular file read to its end.
    EXPECT_NE(visitLogParts("/dev/zero", [&](auto&, auto&) { visited = true; }), "");
    EXPECT_FALSE(visited);
}

TEST(LogReader, RecordsOfBothPartFormsReadAsOneText) {
    // The earlier form (one sealed text, no line feed), then appended records, one damaged.
    auto open = [](std::string_view record) -> std::optional<std::string> {
        if (record.starts_with("bad")) return std::nullopt;
        return "<" + std::string(record) + ">";
    };
    struct Case {
        std::string stored, text;
        std::size_t unreadable;
    };
    // The angle brackets mark each opened record. In the third case the middle line is refused, so
    // the text keeps r1 and r2 and the count is 1. Blank lines must not reach the opener, which
    // would turn each into "<>".
    for (const Case& c : {Case{"whole", "<whole>", 0}, Case{"whole\nr1\nr2\n", "<whole><r1><r2>", 0},
                          Case{"r1\nbad torn\nr2\n", "<r1><r2>", 1}, Case{"", "", 0}, Case{"\n\n", "", 0}}) {
        const auto opened = log_part::open(c.stored, open);
        EXPECT_EQ(opened.text, c.text) << c.stored;
        EXPECT_EQ(opened.unreadable, c.unreadable) << c.stored;
    }
}

}  // namespace
}  // namespace velquin
