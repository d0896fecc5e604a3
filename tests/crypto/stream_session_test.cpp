#include "crypto/stream_session.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

std::string hex(const CounterBlock& block) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : block) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

TEST(StreamSession, CountersForPositionsAndSegments) {
    const std::string iv = decodeHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_EQ(hex(counterAt(iv, 0)), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(hex(counterAt(iv, 1)), "f0f1f2f3f4f5f6f7f8f9fafbfcfdff00");
    EXPECT_EQ(hex(counterAt(std::string(16, '\xff'), 2)), "00000000000000000000000000000001")
        << "wraps at 2^128";
    EXPECT_EQ(hex(counterAt(decodeHex("0102"), 0)), "01020000000000000000000000000000")
        << "short ivs are filled";

    struct Case {
        const char* name;
        const char* counter;
    };
    for (const Case& c : {Case{"seg___7.ts", "f0f1f2f3f4f5f6f70000000000000007"},
                          Case{"https://cdn/x/seg___7.ts?token=1", "f0f1f2f3f4f5f6f70000000000000007"},
                          Case{"___0.ts", "f0f1f2f3f4f5f6f70000000000000000"},
                          Case{"seg___7.tsx", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg___7.TS", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg__7.ts", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
                          Case{"seg___99999999999999999999.ts", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"}})
        EXPECT_EQ(hex(segmentIv(iv, c.name)), c.counter) << c.name;
}

TEST(StreamSession, KeystreamContinuesAcrossCallsAndBadInputThrows) {
    const std::string key = decodeHex("000102030405060708090a0b0c0d0e0f");
    std::string whole(40, 'z'), split = whole;
    CtrDecryptor(key, counterBlockOf(std::string(16, '\1'))).apply(whole.data(), whole.size());
    CtrDecryptor pieces(key, counterBlockOf(std::string(16, '\1')));
    pieces.apply(split.data(), 17);
    pieces.apply(split.data() + 17, 23);
    EXPECT_EQ(split, whole);

    EXPECT_THROW(decodeHex("abc"), std::invalid_argument);
    EXPECT_THROW(decodeHex("zz"), std::invalid_argument);
    EXPECT_THROW(counterBlockOf(std::string(17, 'x')), std::invalid_argument);
    EXPECT_THROW(CtrDecryptor(std::string(15, 'k'), CounterBlock{}), std::invalid_argument);
}

}  // namespace
}  // namespace velquin
