/*
 * Pins down the counter arithmetic and the incremental decryption of encrypted streams. An iv
 * becomes a 16-byte counter block, either moved forward by a block position or with a segment
 * number taken from a file name put into it. The decryptor starts from such a block and keeps its
 * place between calls. Bad hex, iv and key lengths come back as errors with exact texts.
 */
#include "crypto/stream_session.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// Shows a block as 32 hex digits. An error is put in angle brackets, so it can never equal an
// expected counter and its text appears in the failure message.
std::string hex(const std::expected<CounterBlock, CryptoError>& block) {
    if (!block) return "<" + block.error().text + ">";
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : *block) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

TEST(StreamSession, CountersForPositionsAndSegments) {
    const std::string iv = decodeHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF").value();
    EXPECT_EQ(hex(counterAt(iv, 0)), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    // The block counts as one big-endian number: adding 1 turns the last byte ff into 00 and
    // carries into the byte before, fe to ff.
    EXPECT_EQ(hex(counterAt(iv, 1)), "f0f1f2f3f4f5f6f7f8f9fafbfcfdff00");
    // All ones is 2^128 - 1, so adding 2 leaves 1.
    EXPECT_EQ(hex(counterAt(std::string(16, '\xff'), 2)), "00000000000000000000000000000001")
        << "wraps at 2^128";
    // The zeros go after the given bytes, not before them.
    EXPECT_EQ(hex(counterAt(decodeHex("0102").value(), 0)), "01020000000000000000000000000000")
        << "short ivs are filled";

    struct Case {
        const char* name;
        const char* counter;
    };
    // A number between three underscores and ".ts" replaces the low eight bytes, big-endian, while
    // the high eight stay from the iv. A query after the name does no harm. Other names, including
    // a different case of the extension, give the iv unchanged, and so does a number above 2^64 -
    // 1, such as the twenty nines.
    for (const Case& c : {Case{"seg___7.ts", "f0f1f2f3f4f5f6f70000000000000007"},
                          Case{"https://cdn/x/seg___7.ts?token=1", "f0f1f2f3f4f5f6f70000000000000007"},
                          Case{"___0.ts", "f0f1f2f3f4f5f6f70000000000000000"},
                          Case{"seg___7.tsx", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg___7.TS", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg__7.ts", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg___99999999999999999999.ts", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"}})
        EXPECT_EQ(hex(segmentIv(iv, c.name)), c.counter) << c.name;
}

TEST(StreamSession, KeystreamContinuesAcrossCallsAndBadInputIsAnError) {
    const std::string key = decodeHex("000102030405060708090a0b0c0d0e0f").value();
    const CounterBlock counter = counterBlockOf(std::string(16, '\1')).value();
    std::string whole(40, 'z'), split = whole;
    ASSERT_TRUE(CtrDecryptor::create(key, counter)->apply(whole.data(), whole.size()));
    auto pieces = CtrDecryptor::create(key, counter);
    ASSERT_TRUE(pieces);
    // 17 bytes end one byte into the second 16-byte block, so the next call must first use the 15
    // keystream bytes left over. Starting a fresh block there would garble everything from byte 17
    // on.
    ASSERT_TRUE(pieces->apply(split.data(), 17));
    ASSERT_TRUE(pieces->apply(split.data() + 17, 23));
    EXPECT_EQ(split, whole);

    const auto badInput = [](const CryptoError& e) { return e.kind == CryptoError::Kind::badInput; };
    EXPECT_EQ(decodeHex("abc").error().text, "Invalid hex text: odd length");
    EXPECT_EQ(decodeHex("zz").error().text, "Invalid hex text at position 0");
    EXPECT_TRUE(badInput(decodeHex("zz").error()));
    EXPECT_EQ(counterBlockOf(std::string(17, 'x')).error().text, "Invalid iv length 17 (at most 16 bytes)");
    // The name carries no segment number, yet the iv length is still checked.
    EXPECT_EQ(segmentIv(std::string(17, 'x'), "a.ts").error().text,
              "Invalid iv length 17 (at most 16 bytes)");
    const auto shortKey = CtrDecryptor::create(std::string(15, 'k'), CounterBlock{});
    ASSERT_FALSE(shortKey);
    EXPECT_TRUE(badInput(shortKey.error()));
    EXPECT_EQ(shortKey.error().text, "Invalid key length 15 (expected 16, 24 or 32 bytes)");
}

}  // namespace
}  // namespace velquin
