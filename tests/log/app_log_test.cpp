/*
 * Checks how AppLog gathers lines in memory and writes them, sealed by the cipher, to numbered
 * part files in one directory per day. A manual clock makes the timed writes exact. Parts are read
 * back through the same cipher, and some are put in place beforehand to stand for what an earlier
 * run left. Writing needs both the log and the cipher to be initialised, and several tests delay
 * one of them on purpose.
 */
#include "log/app_log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.hpp"
#include "core/local_time.hpp"
#include "crypto/crypto_service.hpp"
#include "log/log_part.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// log is built from clock, crypto and paths, so it is declared after them. The clock starts at
// 10:00 local time on 16 December 2026, which gives the day 261216 and the time in the expected
// lines.
struct AppLogTest : ::testing::Test {
    test::TempDir dir;
    test::ManualClock clock{localMidnight(2026, 12, 16) + 10h};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppPaths paths{dir / "support", dir / "tmp", dir / "tmp" / "app", {}};
    AppLog log{clock, logSealOf(crypto), paths};

    // Only the cipher is made ready here; each test calls log.init() itself, so that the time
    // before it can be tested too.
    void SetUp() override {
        crypto.init();
        fs::create_directories(paths.systemTempDir);
    }

    fs::path part(int n, const std::string& day = "261216") const {
        return paths.supportDir / "k9m2x7f4" / day / ("a" + std::to_string(n) + ".bin");
    }
    // Returns the decrypted text of a part, or "<missing>" without a file. If any record cannot be
    // opened, "<undecryptable>" is added at the end, wherever in the file the damage lies.
    std::string partText(int n, const std::string& day = "261216") const {
        const auto stored = readWholeFile(part(n, day));
        if (!stored) return "<missing>";
        const auto opened = log_part::open(*stored, [this](std::string_view record) {
            auto text = crypto.decryptText(record);
            return text ? std::optional(*text) : std::nullopt;
        });
        return opened.unreadable == 0 ? opened.text : opened.text + "<undecryptable>";
    }
    void writePart(int n, std::string_view stored) {
        fs::create_directories(part(n).parent_path());
        ASSERT_FALSE(writeFileAtomically(part(n), stored));
    }
};

TEST_F(AppLogTest, PendingCountsEachLineFeed) {
    log.append("0123456789");
    EXPECT_EQ(log.pending(), 11u);
}

TEST_F(AppLogTest, MemoryIsCappedBeforeInitAndWrittenAtInit) {
    // 1,023 characters and a line feed make 1,024, and 64 such lines fill the 65,536 exactly. At
    // the cap the new line is dropped and the older ones stay.
    const std::string line(1023, 'x');
    for (int i = 0; i < 64; ++i) log.append(line);
    ASSERT_EQ(log.pending(), 65'536u);
    log.append("dropped");
    EXPECT_EQ(log.pending(), 65'536u);
    EXPECT_FALSE(fs::exists(part(1)));

    log.init();
    EXPECT_EQ(log.pending(), 0u);
    EXPECT_EQ(partText(1).size(), 65'536u);
    EXPECT_EQ(partText(1).find("dropped"), std::string::npos);
}

TEST_F(AppLogTest, LinesAreWrittenFiveSecondsAfterTheLastOne) {
    log.init();
    log.append("one");
    clock.advance(1s);
    log.append("two");
    clock.advance(1s);
    log.append("three");
    // Each line restarts the wait. The last came at 2 s, so the write is due at 7 s: nothing at
    // 6.9 s, everything at 7.1 s.
    clock.advance(4900ms);
    EXPECT_FALSE(fs::exists(part(1)));
    clock.advance(200ms);
    EXPECT_EQ(partText(1), "one\ntwo\nthree\n");
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(AppLogTest, WritesAtOnceWhen32768CharactersArePending) {
    log.init();
    // With its line feed this makes 32,767, one short of the threshold; the empty line below adds
    // the missing character.
    log.append(std::string(32'766, 'x'));
    EXPECT_FALSE(fs::exists(part(1)));
    log.append("");  // 32,767 + 1
    EXPECT_EQ(log.pending(), 0u);
    EXPECT_EQ(partText(1).size(), 32'768u);
}

TEST_F(AppLogTest, PartsRollOverAtTheLimitAndReuseAPartBelowIt) {
    // A valid part just below the limit: 393,199 characters encrypt to 524,268 base64 characters.
    const std::string earlier(393'199, 'e');
    writePart(1, *crypto.encryptText(earlier));
    ASSERT_EQ(fs::file_size(part(1)), 524'268u);
    log.init();
    // The part is 20 bytes below the limit, which is enough: size is checked before a write, not
    // after, so this record may carry the part past it.
    log.append("extends");
    log.flush();
    EXPECT_EQ(partText(1), earlier + "extends\n");
    EXPECT_EQ(log.partNumber(), 1);

    // Now a1 is past the limit: the next text goes to a2, which an earlier run left behind.
    ASSERT_GE(fs::file_size(part(1)), 524'288u);
    writePart(2, *crypto.encryptText("from an earlier run\n"));
    log.append("next");
    log.flush();
    EXPECT_EQ(log.partNumber(), 2);
    EXPECT_EQ(partText(2), "from an earlier run\nnext\n");
    EXPECT_EQ(partText(1), earlier + "extends\n");
}

TEST_F(AppLogTest, APartExactlyAtTheLimitIsNeverWrittenAgain) {
    // Only the size counts here. A part of exactly 524,288 bytes is already full, so the line goes
    // to a2.
    writePart(1, std::string(524'288, 'A'));
    log.init();
    log.append("line");
    log.flush();
    EXPECT_EQ(fs::file_size(part(1)), 524'288u);
    EXPECT_EQ(partText(2), "line\n");
}

TEST_F(AppLogTest, ADamagedPartKeepsItsBytesAndTheNewTextStaysReadable) {
    const std::string valid = *crypto.encryptText("old text that is long enough to span blocks\n");
    struct Case {
        std::string stored;
        std::string text;  // what the part reads as afterwards
    };
    // New text has to start a record of its own after the damage, or it would be unreadable too.
    // The rows are: no valid record, one cut in half, a valid one followed by a fragment, and an
    // empty file, which counts as undamaged.
    for (const Case& c : {Case{"garbage!", "fresh\n<undecryptable>"},
                          Case{valid.substr(0, valid.size() / 2), "fresh\n<undecryptable>"},
                          Case{valid + "\n" + valid.substr(0, 10),
                               "old text that is long enough to span blocks\nfresh\n<undecryptable>"},
                          Case{"", "fresh\n"}}) {
        writePart(1, c.stored);
        log.init();
        log.append("fresh");
        log.flush();
        EXPECT_EQ(partText(1), c.text) << c.stored;
        EXPECT_TRUE(readWholeFile(part(1))->starts_with(c.stored));
    }
}

TEST_F(AppLogTest, FlushesAppendRecordsWithoutRewritingThePart) {
    // A part of the earlier form: the whole text sealed once, no line feed.
    writePart(1, *crypto.encryptText("from an earlier version\n"));
    log.init();
    for (const char* line : {"one", "two"}) {
        const std::string before = *readWholeFile(part(1));
        log.append(line);
        log.flush();
        const std::string after = *readWholeFile(part(1));
        ASSERT_TRUE(after.starts_with(before)) << line;  // nothing already there is rewritten
        // The search starts at 1 because the first byte may be the line feed that ends an
        // unterminated older record. The next one must be the last byte, so each flush adds
        // exactly one record.
        EXPECT_EQ(after.substr(before.size()).find('\n', 1), after.size() - before.size() - 1);
    }
    EXPECT_EQ(partText(1), "from an earlier version\none\ntwo\n");
    EXPECT_EQ(fs::status(part(1)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A flush larger than one record (here: lines held while the cipher was not ready) is cut at
    // line feeds into several; parts roll over between records.
    CryptoService cold{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog held{clock, logSealOf(cold), paths};
    // The cipher is not ready, so the lines below stay in memory. All 30 x 100,001 characters are
    // expected back, so the 65,536 cap from before init does not apply here.
    held.init();
    const std::string line(100'000, 'x');
    std::string all;
    for (int i = 0; i < 30; ++i) {
        held.append(line);
        all += line + "\n";
    }
    cold.init();
    held.flush();
    EXPECT_FALSE(fs::exists(part(4)));
    // Compared whole, not printed: three MB of text help no one reading a failure.
    EXPECT_TRUE(partText(1) + partText(2) + partText(3) == "from an earlier version\none\ntwo\n" + all);
    // A part may pass the limit by the one record that was begun below it, hence the allowance on
    // top.
    for (int n = 1; n <= 3; ++n) EXPECT_LT(fs::file_size(part(n)), 524'288u + 1'500'000u) << n;
}

TEST_F(AppLogTest, BytesThatAreNotUtf8NeverCostThePartItsText) {
    // The cipher opens only UTF-8: such bytes in one message once made the whole part unreadable.
    log.init();
    log.write("FsProbe", LogLevel::error, "readFileAsString(/tmp/\xff\xfe.txt)");
    log.flush();
    // Line breaks inside a message are written as \r\n in plain characters, so a message cannot
    // pose as a second log line.
    log.write("FsProbe", LogLevel::info, "next\r\n10:00:00.000 Forged [OK ] line");
    log.flush();
    EXPECT_EQ(partText(1),
              "10:00:00.000 FsProbe [ERR] readFileAsString(/tmp/\\xFF\\xFE.txt)\n"
              "10:00:00.000 FsProbe [INF] next\\r\\n10:00:00.000 Forged [OK ] line\n");
}

TEST_F(AppLogTest, ErrorReportsForceAtMostOneWriteASecond) {
    log.init();
    log.reportError("Uncaught", "first", {}, false);
    EXPECT_NE(partText(1).find("Uncaught [ERR] first"), std::string::npos);
    clock.advance(500ms);
    // Half a second after the forced write this one has to wait in memory; the third report then
    // takes it along.
    log.reportError("Uncaught", "second", {}, false);
    EXPECT_EQ(partText(1).find("second"), std::string::npos);
    EXPECT_GT(log.pending(), 0u);
    clock.advance(600ms);  // 1.1 s after the first; the debounce of the second has not run out
    log.reportError("Uncaught", "third", {}, false);
    EXPECT_NE(partText(1).find("third"), std::string::npos);
    EXPECT_EQ(log.pending(), 0u);
}

TEST_F(AppLogTest, AnErrorBeforeInitGoesToThePanicFileAndBringsTheLogUp) {
    log.append("waiting in memory");
    // The report goes to the panic file at once, without the waiting line, and then starts the
    // log. There the waiting line comes first, so the order of events is kept.
    log.reportError("Uncaught", "too early", "frame 1\nframe 2", false);
    const std::string panic = readWholeFile(paths.systemTempDir / "qv_app_panic.log").value_or("<missing>");
    EXPECT_EQ(panic, "10:00:00.000 Uncaught [ERR] too early\n    frame 1\n    frame 2\n");
    EXPECT_TRUE(log.enabled());
    EXPECT_EQ(partText(1), "waiting in memory\n" + panic);
}

TEST_F(AppLogTest, LinesWaitForTheCipher) {
    CryptoService cold{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog early{clock, logSealOf(cold), paths};
    early.append("kept");
    early.init();
    // "kept" and its line feed: init finds the cipher not ready and must keep the text instead of
    // losing it.
    EXPECT_EQ(early.pending(), 5u);
    cold.init();
    early.flush();
    EXPECT_EQ(partText(1), "kept\n");
}

TEST_F(AppLogTest, ANewLocalDayStartsAtPartOneInItsOwnDirectory) {
    // A full a1 pushes the log to part 2 first; otherwise the return to part 1 on the new day
    // would not show.
    writePart(1, std::string(524'288, 'A'));
    log.init();
    log.append("late");
    log.flush();
    ASSERT_EQ(log.partNumber(), 2);
    clock.advance(14h);  // 00:00 next day
    log.append("early");
    log.flush();
    EXPECT_EQ(log.currentDateKey(), "261217");
    EXPECT_EQ(partText(1, "261217"), "early\n");
}

TEST_F(AppLogTest, ConsoleMirrorDropsColourSequences) {
    // init is never called here, so the lines stay in memory, where buffered() shows them.
    log.mirrorConsole("\x1b[31mred\x1b[0m");
    EXPECT_EQ(log.buffered(), "10:00:00.000 Console [PRN] red\n");
    log.setMirrorSuppressed(true);
    log.mirrorConsole("hidden");
    EXPECT_EQ(log.buffered(), "10:00:00.000 Console [PRN] red\n");
}

}  // namespace
}  // namespace velquin
