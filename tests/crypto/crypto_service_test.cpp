/*
 * Pins down how CryptoService seals and opens text and JSON: the key and iv derived from its seed,
 * ciphertext sizes, round trips, and the errors for damaged or non-UTF-8 input. The fixture
 * supplies two services with different seeds, both uninitialised, and a test calls init() before
 * it expects results from them. Sealing is deterministic, so the streaming variants can be
 * compared byte for byte with the whole-text calls, fed in pieces of many sizes.
 */
#include "crypto/crypto_service.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

// The crypto service together with a log that is never initialised, to read its lines.
struct CryptoFixture : ::testing::Test {
    // Declared first and therefore destroyed last, after the log that was given its paths.
    test::TempDir dir;
    test::ManualClock clock{std::chrono::system_clock::now()};
    CryptoService other{"otherseed", ComponentLogger("Crypto", nullptr)};
    // crypto receives the address of log before log is constructed, and log is in turn built from
    // crypto. The pointer may be stored here but not used until the whole fixture exists, so this
    // member order matters.
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", &log)};
    AppLog log{clock, logSealOf(crypto), {dir.path(), dir.path(), dir.path() / "app", {}}};
};

TEST_F(CryptoFixture, EveryOperationFailsBeforeInit) {
    EXPECT_EQ(crypto.encryptText("x").error().text, CryptoService::notInitialisedError);
    // Valid base64 for 16 bytes, one whole block, so the missing init() is the reason for the
    // failure and not the shape of the input.
    EXPECT_EQ(crypto.decryptText("AAAAAAAAAAAAAAAAAAAAAA==").error().text,
              CryptoService::notInitialisedError);
    EXPECT_EQ(crypto.encryptJson({{"a", 1}}).error().text, CryptoService::notInitialisedError);
    EXPECT_EQ(crypto.decryptJson("AAAAAAAAAAAAAAAAAAAAAA==").error().text,
              CryptoService::notInitialisedError);
}

TEST_F(CryptoFixture, InitTwiceKeepsKeyAndLogsInitializedOnce) {
    crypto.init();
    // Copied into strings, so that the second init() cannot alter the values it is compared with.
    const std::string key(crypto.keyText()), iv(crypto.ivText());
    const auto first = crypto.encryptText("hello");
    crypto.init();
    EXPECT_EQ(crypto.keyText(), key);
    EXPECT_EQ(crypto.ivText(), iv);
    EXPECT_EQ(crypto.encryptText("hello"), first);
    // sha256("abcdefgh") = 9c56cc51b374c3ba189210d5b6d4bf57790d351c96c47c02190ecf1e430635ab
    EXPECT_EQ(key, "9c56cc51b374c3ba189210d5b6d4bf57");
    // The iv continues where the key stops: the key is the first 32 hex characters of the digest,
    // the iv the next 16, and the last 16 belong to neither.
    EXPECT_EQ(iv, "790d351c96c47c02");
    const std::string& lines = log.buffered();
    auto count = [&](std::string_view needle) {
        size_t n = 0;
        for (auto at = lines.find(needle); at != std::string::npos; at = lines.find(needle, at + 1)) ++n;
        return n;
    };
    // Both init() calls announce themselves, but only the first gets as far as the success line.
    EXPECT_EQ(count("Crypto [INF] Initializing...\n"), 2u);
    EXPECT_EQ(count("Crypto [OK ] Initialized (OpenSSL "), 1u);
}

TEST_F(CryptoFixture, CiphertextSizesFollowPadding) {
    crypto.init();
    struct Case {
        std::string plain;
        size_t cipherBytes;
    };
    // Padding adds at least one byte and fills up the 16-byte block: 15 bytes fit in one block,
    // while 0 and 16 bytes each need a block made of padding alone, giving 16 and 32.
    for (const Case& c : {Case{"", 16}, Case{"0123456789abcdef", 32}, Case{"fifteen bytes!!", 16}}) {
        const auto text = crypto.encryptText(c.plain);
        ASSERT_TRUE(text);
        EXPECT_EQ(base64Decode(*text)->size(), c.cipherBytes) << c.plain;
    }
    // 16 bytes in base64 take six groups of four characters, the last one padded: 24.
    EXPECT_EQ(crypto.encryptText("")->size(), 24u);
}

TEST_F(CryptoFixture, RoundTripsTextAndJsonDeterministically) {
    crypto.init();
    for (const std::string& text :
         std::vector<std::string>{"", "plain", "Grüße, 東京, 🎧", std::string(70000, 'x')}) {
        const auto sealed = crypto.encryptText(text);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(crypto.encryptText(text), sealed) << "the fixed iv makes encryption repeatable";
        EXPECT_EQ(crypto.decryptText(*sealed), text);
    }
    // The outer braces hold pairs that begin with a string, so Json builds an object; {1, "two",
    // nullptr} does not fit that pattern and becomes an array.
    const Json value = {{"createdAt", "2026-12-16T09:00:00.000Z"}, {"data", {1, "two", nullptr}}};
    EXPECT_EQ(crypto.decryptJson(*crypto.encryptJson(value)), value);
}

TEST_F(CryptoFixture, SealingInPiecesGivesTheWholeText) {
    // Before init() there is no stream at all, rather than one that fails on its first append.
    EXPECT_FALSE(crypto.sealingStream([](std::string_view) {}));
    crypto.init();
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) text += "line " + std::to_string(i) + " é€\n";
    // Cut at block and base64 group edges and beside them, and into pieces larger than a slice.
    for (const size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{47},
                                size_t{48}, size_t{49}, text.size()}) {
        // The cut counts bytes and may split a character: length 47 ends between the two bytes of
        // the é in the fourth line. That is fine here, because sealing accepts any bytes and the
        // UTF-8 check belongs to opening. 48 is where three cipher blocks and sixteen base64
        // groups end together.
        const std::string_view plain = std::string_view(text).substr(0, length);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{16}, size_t{100'000}}) {
            // Byte-by-byte feeding is kept to the short lengths to bound the running time.
            if (piece == 1 && length > 100) continue;
            std::string sealed;
            auto stream = crypto.sealingStream([&](std::string_view part) { sealed += part; });
            ASSERT_TRUE(stream);
            // For length 0 this loop does not run, and finish() alone has to deliver the padding
            // block.
            for (size_t at = 0; at < plain.size(); at += piece)
                ASSERT_TRUE(stream->append(plain.substr(at, piece)));
            ASSERT_TRUE(stream->finish());
            EXPECT_EQ(sealed, crypto.encryptText(plain).value()) << length << " in pieces of " << piece;
        }
    }
}

TEST_F(CryptoFixture, DecryptionRejectsDamagedInput) {
    crypto.init();
    other.init();
    const std::string sealed = *crypto.encryptText("some text that spans blocks");
    EXPECT_EQ(crypto.decryptText("AAAAAAAAAAAAAAAAAAAA").error().text,
              CryptoService::blockSizeError);  // 15 bytes
    // One case each for characters outside the alphabet, a length that is not a multiple of four,
    // a leading space, and padding in the wrong place.
    for (const std::string& bad :
         std::vector<std::string>{"not base64!", "AAA", " AAAAAAAAAAAAAAAAAAAAAA==", "A=AA"})
        EXPECT_FALSE(crypto.decryptText(bad)) << bad;
    // Well-formed input sealed under the other seed's key.
    EXPECT_FALSE(crypto.decryptText(*other.encryptText("some text that spans blocks")));
    // Decrypts correctly, so the failure comes from parsing the text as JSON.
    EXPECT_FALSE(crypto.decryptJson(*crypto.encryptText("not json")));
    // Damage the last block: the padding check must catch it.
    auto raw = *base64Decode(sealed);
    // XOR with a nonzero value is sure to change the byte. Key, iv and text are fixed, so the
    // damaged block decrypts to the same bytes on every run and the result does not depend on
    // chance.
    raw.back() ^= 0x5a;
    EXPECT_FALSE(crypto.decryptText(base64Encode(raw)));
}

TEST_F(CryptoFixture, RejectsMalformedUtf8Plaintext) {
    crypto.init();
    // In order: an overlong encoding, a surrogate, a code point above U+10FFFF, and a three-byte
    // character missing its last byte. All are sealed without complaint and refused on opening.
    for (const std::string& bad :
         std::vector<std::string>{"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "abc\xe2\x82"})
        EXPECT_EQ(crypto.decryptText(*crypto.encryptText(bad)).error().text, "Invalid UTF-8 text");
}

TEST_F(CryptoFixture, OpeningInPiecesGivesWhatOpeningTheWholeTextGives) {
    EXPECT_FALSE(crypto.openingStream([](std::string_view) {}));
    crypto.init();
    other.init();
    std::string lines;
    for (int i = 0; lines.size() < 150'000; ++i) lines += "Zeile " + std::to_string(i) + " é€😀\n";
    auto sealed = [&](std::string_view plain) { return crypto.encryptText(plain).value(); };
    std::string damaged = *base64Decode(sealed("some text that spans blocks"));
    damaged.back() ^= 0x5a;
    // Among these, the long text with one character replaced by "*" fails only after some 40,000
    // good characters, when a stream may already have handed out plain text. The last entry puts a
    // cut-off four-byte character behind a full block of x, so the flaw shows only once the end is
    // known.
    const std::string inputs[] = {sealed(""), sealed("a"), sealed("fifteen bytes!!"),
                                  sealed("0123456789abcdef"), sealed("é€😀"), sealed(lines),
                                  // base64 that is not canonical, in every place a piece may end
                                  "not base64!", "AAA", "QQ=", "QQ==QQ==", "====", "Q===", "QQ=A",
                                  sealed("x") + "\n", " " + sealed("x"),
                                  sealed(lines).substr(0, 40'000) + "*" + sealed(lines).substr(40'001),
                                  "AAAAAAAAAAAAAAAAAAAA",  // not whole blocks
                                  base64Encode(damaged), *other.encryptText("some text that spans blocks"),
                                  // plain text that is not UTF-8, also a sequence cut short at the end
                                  sealed("\xc0\xaf"), sealed("\xed\xa0\x80"), sealed(lines + "\xff" + lines),
                                  sealed("abc\xe2\x82"), sealed(std::string(16, 'x') + "\xf0\x9f\x98")};
    for (const std::string& input : inputs) {
        const auto whole = crypto.decryptText(input);
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{4096}, size_t{100'000}}) {
            if (piece < 10 && input.size() > 1000) continue;
            std::string plain;
            auto stream = crypto.openingStream([&](std::string_view part) { plain += part; });
            ASSERT_TRUE(stream);
            // Starts out as success, which lets the loop below begin. The first failed append ends
            // it, and finish() is then skipped, so outcome keeps the first error.
            std::expected<void, CryptoError> outcome;
            for (size_t at = 0; outcome && at < input.size(); at += piece)
                outcome = stream->append(std::string_view(input).substr(at, piece));
            if (outcome) outcome = stream->finish();
            const std::string what = input.substr(0, 40) + " in pieces of " + std::to_string(piece);
            ASSERT_EQ(outcome.has_value(), whole.has_value()) << what;
            // The collected plain text is compared only on success, since a failing stream may
            // have delivered part of it before the error. On failure the error itself has to
            // match, whatever the piece size.
            if (whole)
                EXPECT_EQ(plain, *whole) << what;
            else
                EXPECT_EQ(outcome.error(), whole.error()) << what;
        }
    }
}

}  // namespace
}  // namespace velquin
