/*
 * Checks detached minisign signatures over a file on disk, using fixed keys and signature text
 * from the fixture header. The fixture writes the signed data and loads two public keys. Each test
 * then alters one input (signature text, key list or file) and compares the result of
 * verifyMinisign, which is either the trusted comment or an error. The last test covers parsing of
 * the public key alone.
 */
#include "crypto/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/minisign_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using namespace test::minisign_fixture;

// Swaps the first match only. If `from` is absent, find gives npos and replace throws
// std::out_of_range, so a case that no longer fits the fixture text fails loudly instead of
// testing an unchanged signature.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    out.replace(out.find(from), from.size(), to);
    return out;
}

struct MinisignTest : ::testing::Test {
    test::TempDir dir;
    // Initialized from `dir`, so it must stay declared after it.
    fs::path file = dir / "bundle.zip";
    std::vector<MinisignPublicKey> keys;

    // The key that did not sign goes first, so verification has to look past it. The signing key
    // must stay last: tests reach it with back() and drop it with pop_back(). The temporary stream
    // closes at the end of its statement, so the data is on disk before any test reads it.
    void SetUp() override {
        std::ofstream(file, std::ios::binary) << kData;
        keys.push_back(*MinisignPublicKey::fromBase64(kOtherKey));
        keys.push_back(*MinisignPublicKey::fromBase64(kKey));
    }
    // Gives the error text of a signature that must be refused. If it is accepted, the expectation
    // fails and an empty text comes back, since error() may not be read on a success.
    std::string failure(std::string_view signature) {
        auto checked = verifyMinisign(keys, file, signature);
        EXPECT_FALSE(checked.has_value()) << signature;
        return checked ? std::string() : checked.error().text;
    }
};

TEST_F(MinisignTest, AMinisignSignatureVouchesForItsTrustedComment) {
    EXPECT_EQ(verifyMinisign(keys, file, kSignature), "name=main timestamp=1766000000");
    // Line ends written on another system.
    EXPECT_EQ(
        verifyMinisign(keys, file, replaced(replaced(kSignature, "key\n", "key\r\n"), "000\n", "000\r\n")),
        "name=main timestamp=1766000000");
    EXPECT_EQ(keys.back().keyIdText(), "94D676FCA3FEF71B");
}

TEST_F(MinisignTest, EachCheckFailsWithItsOwnText) {
    struct Case {
        const char* name;
        std::string signature;
        std::string_view text;
    };
    // Each case spoils one thing, so the text shows which check refused it. The two short
    // signatures lose whole groups of four base64 characters: they still decode, and only their
    // length is wrong.
    const Case cases[] = {
        {"legacy form", std::string(kLegacySignature), "legacy (not pre-hashed) signature refused"},
        {"changed trusted comment", replaced(kSignature, "timestamp=1766000000", "timestamp=1866000000"),
         "trusted comment signature does not match"},
        {"empty", "", "malformed signature: not four lines"},
        {"three lines", std::string(kSignature.substr(0, kSignature.rfind("QIcG"))),
         "malformed signature: not four lines"},
        {"a fifth line", std::string(kSignature) + "more\n", "malformed signature: not four lines"},
        {"no untrusted comment", replaced(kSignature, "untrusted comment:", "comment:"),
         "malformed signature: no untrusted comment line"},
        {"no trusted comment", replaced(kSignature, "trusted comment: name", "trusted: name"),
         "malformed signature: no trusted comment line"},
        {"signature not base64", replaced(kSignature, "RUQb9", "RUQb*"),
         "malformed signature: signature line"},
        {"short signature", replaced(kSignature, "dAQ=", ""), "malformed signature: signature line"},
        {"short global signature", replaced(kSignature, "QIcGfl2c", ""),
         "malformed signature: global signature line"},
        // "EX" in place of "ED".
        {"unknown algorithm", replaced(kSignature, "RUQb", "RVgb"), "malformed signature: unknown algorithm"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.signature), c.text) << c.name;
}

TEST_F(MinisignTest, TheKeyIdPicksTheKeyAndTheFileMustMatch) {
    // Only the key that did not sign is left. The file is still intact, so the lookup by key id
    // must be what fails.
    keys.pop_back();
    EXPECT_EQ(failure(kSignature), "signed by unknown key 94D676FCA3FEF71B");
    keys.push_back(*MinisignPublicKey::fromBase64(kKey));
    // One appended byte is enough: the key is known again, and now the content check fails.
    std::ofstream(file, std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(failure(kSignature), "signature does not match the archive");
    fs::remove(file);
    EXPECT_EQ(verifyMinisign(keys, file, kSignature).error().kind, CryptoError::Kind::badInput);
}

TEST(MinisignPublicKey, OnlyTheBase64LineOfAPublicKeyFileIsAKey) {
    EXPECT_TRUE(MinisignPublicKey::fromBase64(kKey));
    // Forty characters are ten full base64 groups, giving 30 bytes: decodable but too short. The
    // comment line of a key file is refused too, so callers must pass the key line alone.
    for (std::string_view bad :
         {std::string_view(""), kKey.substr(0, 40), std::string_view("untrusted comment: x"),
          // The right length, but "ED" where a key has "Ed".
          std::string_view("RUQb9/6j/HbWlElHlJoOTdTpm3wv4Y6znZr/0KOScKr1i1SbZifsZtjK")})
        EXPECT_FALSE(MinisignPublicKey::fromBase64(bad)) << bad;
}

}  // namespace
}  // namespace velquin
