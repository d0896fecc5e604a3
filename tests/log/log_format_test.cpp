#include "log/log_format.hpp"

#include <gtest/gtest.h>

#include "core/local_time.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

TEST(LogFormat, LinesFollowTheirFormats) {
    const auto at = localMidnight(2026, 1, 5) + 7h + 8min + 9s + 42ms;
    EXPECT_EQ(dateKey(at), "260105");
    EXPECT_EQ(levelLine(at, "AppShell", LogLevel::success, "two\nlines"),
              "07:08:09.042 AppShell [OK ] two\nlines");
    EXPECT_EQ(levelLine(at, "Storage", LogLevel::warn, "w"), "07:08:09.042 Storage [WRN] w");
    EXPECT_EQ(sectionLine(at, "AppShell", "_boot()"), "07:08:09.042 --- AppShell: _boot() ---");
    EXPECT_EQ(errorReportLine(at, "Platform", "boom", ""), "07:08:09.042 Platform [ERR] boom");
    EXPECT_EQ(errorReportLine(at, "Uncaught", "boom", "#0 f"), "07:08:09.042 Uncaught [ERR] boom\n#0 f");
    EXPECT_EQ(errorEchoLine("Uncaught", "boom", ""), "✗ Uncaught [ERR] boom");
}

TEST(LogFormat, LevelTagsAreThreeCharacters) {
    EXPECT_EQ(levelTag(LogLevel::debug), "DBG");
    EXPECT_EQ(levelTag(LogLevel::info), "INF");
    EXPECT_EQ(levelTag(LogLevel::success), "OK ");
    EXPECT_EQ(levelTag(LogLevel::warn), "WRN");
    EXPECT_EQ(levelTag(LogLevel::error), "ERR");
}

TEST(LogFormat, OnlyColourSequencesAreStripped) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"\x1b[31mred\x1b[0m", "red"}, Case{"\x1b[1;32mok\x1b[m!", "ok!"},
          Case{"\x1b[2Jclear", "\x1b[2Jclear"}, Case{"tail\x1b[", "tail\x1b["}, Case{"plain", "plain"}})
        EXPECT_EQ(stripAnsiColours(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velquin
