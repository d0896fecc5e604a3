#include "tools/log_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "log/log_archive.hpp"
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

    EXPECT_EQ(namesFrom(logDir / "261216" / "a9.bin"), std::vector<std::string>{"a9.bin=261216/a9.bin"});
    EXPECT_NE(visitLogParts(dir / "missing.bin", [](auto&, auto&) {}), "");
    std::ofstream(dir / "broken.zip") << "PK not really";
    EXPECT_NE(visitLogParts(dir / "broken.zip", [](auto&, auto&) {}), "");
}

}  // namespace
}  // namespace velquin
