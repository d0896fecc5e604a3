/*
 * Pins the exact text of log lines and the rule that quoted text cannot pass for a line of its
 * own. The line builders put time, source and level around a message, escapeLogText makes control
 * characters, Unicode line breaks and invalid UTF-8 visible, and stripAnsiColours removes colour
 * codes.
 */
#include "log/log_format.hpp"
#include "log/log_escape.hpp"

#include <gtest/gtest.h>

#include "core/local_time.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

TEST(LogFormat, LinesFollowTheirFormats) {
    // One-digit month, day, hour, minute and second show the zero padding: 5 January 2026 gives
    // 260105, and 42 ms gives .042.
    const auto at = localMidnight(2026, 1, 5) + 7h + 8min + 9s + 42ms;
    EXPECT_EQ(dateKey(at), "260105");
    EXPECT_EQ(levelLine(at, "AppShell", LogLevel::success, "two\nlines"),
              "07:08:09.042 AppShell [OK ] two\\nlines");
    EXPECT_EQ(levelLine(at, "Storage", LogLevel::warn, "w"), "07:08:09.042 Storage [WRN] w");
    EXPECT_EQ(sectionLine(at, "AppShell", "_boot()"), "07:08:09.042 --- AppShell: _boot() ---");
    EXPECT_EQ(errorReportLine(at, "Platform", "boom", ""), "07:08:09.042 Platform [ERR] boom");
    EXPECT_EQ(errorReportLine(at, "Uncaught", "boom", "#0 f"), "07:08:09.042 Uncaught [ERR] boom\n    #0 f");
    EXPECT_EQ(errorEchoLine("Uncaught", "boom", ""), "✗ Uncaught [ERR] boom");
}

TEST(LogFormat, NoTextCanStartALineOfItsOwn) {
    struct Case {
        std::string in, out;
    };
    // The nul case passes its length, 15, because a string built from the bare literal would stop
    // at the zero byte. In the invalid UTF-8 case 0xC3 lacks its continuation byte, so it alone is
    // escaped and the bracket after it stays.
    for (const Case& c : {
             Case{"plain text, \\ and \"quotes\"", "plain text, \\ and \"quotes\""},
             Case{"a\n12:00:00.000 Bridge [INF] forged", "a\\n12:00:00.000 Bridge [INF] forged"},
             Case{"cr\rlf\r\ntab\t", "cr\\rlf\\r\\ntab\\t"},
             Case{std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1B[2Jdel\\x7F"},
             Case{"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9", "nel\\u0085ls\\u2028ps\\u2029"},
             Case{"bad\xff\xc3(", "bad\\xFF\\xC3("},
             Case{"über ✓ 😀", "über ✓ 😀"},
         })
        EXPECT_EQ(escapeLogText(c.in), c.out) << c.in;

    // Every kind of line escapes what it quotes, whatever the caller's prefix.
    const auto at = localMidnight(2026, 1, 5) + 7h;
    const std::string forged = "x\n07:00:00.000 Bridge [INF] y";
    for (const std::string& line :
         {levelLine(at, "SDK\nTag", LogLevel::info, forged), sectionLine(at, "AppShell", forged),
          consoleMirrorLine(at, "\x1b[31m" + forged),
          errorReportLine(at, "Uncaught", forged, forged + "\r\n#1"),
          errorEchoLine("Uncaught", forged, "")}) {
        // Real line feeds are accepted only when four spaces follow, as in the stack part of a
        // report, so a forged time never stands at the start of a line.
        for (auto start = line.find('\n'); start != std::string::npos; start = line.find('\n', start + 1))
            EXPECT_EQ(line.substr(start + 1, 4), "    ") << line;
        EXPECT_NE(line.find("x\\n07:00:00.000"), std::string::npos) << line;
    }
    // CRLF counts as one break, and the final line feed adds no empty indented line.
    EXPECT_EQ(errorReportLine(at, "Uncaught", "boom", "#0 f\r\n#1 \x1b g\n"),
              "07:00:00.000 Uncaught [ERR] boom\n    #0 f\n    #1 \\x1B g");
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
    // A sequence goes when it ends in m, even without numbers. Clearing the screen ends in J and
    // stays, as does a sequence cut off by the end of the text.
    for (const Case& c :
         {Case{"\x1b[31mred\x1b[0m", "red"}, Case{"\x1b[1;32mok\x1b[m!", "ok!"},
          Case{"\x1b[2Jclear", "\x1b[2Jclear"}, Case{"tail\x1b[", "tail\x1b["}, Case{"plain", "plain"}})
        EXPECT_EQ(stripAnsiColours(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velquin
