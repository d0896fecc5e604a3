/*
 * Checks a detached minisign signature against a file on disk. verifyMinisign parses the signature
 * text, uses the key id in it to select one of the caller's public keys, hashes the file in
 * pieces, and then checks Ed25519 twice: over the digest, and over the first signature joined with
 * the trusted comment. The comment is handed out only after both checks pass. Nothing is kept
 * between calls, and a failing step returns a CryptoError at once.
 */
#include "crypto/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "crypto/openssl_util.hpp"

namespace velquin {

namespace {

constexpr std::string_view untrustedPrefix = "untrusted comment:";
// The trailing space belongs to the prefix because parse cuts off exactly this many characters,
// and what remains is signed byte for byte. The untrusted prefix is only tested for.
constexpr std::string_view trustedPrefix = "trusted comment: ";
// minisign's own limit on a comment line; anything longer is not a signature file of its making.
constexpr std::size_t maxCommentLength = 1024;

CryptoError malformed(std::string_view what) {
    return CryptoError{CryptoError::Kind::signature, "malformed signature: " + std::string(what)};
}

// The lines of a signature file without their line ends ("\n" or "\r\n").
std::vector<std::string_view> linesOf(std::string_view text) {
    // The views point into `text` and last only as long as it does. A final line end adds no empty
    // line: "a\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// N comes from the target array and the length of `bytes` is not looked at, so callers check the
// decoded size first.
template <std::size_t N>
void copyInto(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

bool ed25519Verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                   const std::array<std::uint8_t, 64>& signature) {
    OpenSslOwned<EVP_PKEY, EVP_PKEY_free> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    OpenSslOwned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    const bool ok =
        pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    // A failed check can leave entries in the thread's OpenSSL error queue, where a later
    // lastOpenSslError would report them for an unrelated call.
    ERR_clear_error();
    return ok;
}

// BLAKE2b-512 of the file, read in pieces so that a large archive is never whole in memory.
std::expected<std::array<std::uint8_t, 64>, CryptoError> blake2b512Of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(CryptoError{CryptoError::Kind::badInput, "cannot read " + file.string()});
    OpenSslOwned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return std::unexpected(CryptoError{CryptoError::Kind::cipher, lastOpenSslError("BLAKE2b-512")});
    std::vector<char> buffer(1 << 16);
    // A short last read puts the stream in a failed state, yet gcount() still tells how many bytes
    // arrived, so they are hashed before the state is tested again. A 70000-byte file takes reads
    // of 65536 and 4464 bytes.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0 &&
            EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount())) != 1)
            return std::unexpected(CryptoError{CryptoError::Kind::cipher, lastOpenSslError("BLAKE2b-512")});
    }
    // The end of the file also stops the loop; bad() tells a read error apart from it, so that the
    // digest of a partly read file is not used.
    if (in.bad())
        return std::unexpected(CryptoError{CryptoError::Kind::badInput, "cannot read " + file.string()});
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::unexpected(CryptoError{CryptoError::Kind::cipher, lastOpenSslError("BLAKE2b-512")});
    return digest;
}

std::string keyIdText(const std::array<std::uint8_t, 8>& id) {
    std::uint64_t number = 0;
    // Starts at the last byte, so the first one ends up lowest: an id of 01 02 and six zero bytes
    // prints as 0000000000000201.
    for (std::size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(number));
    return text;
}

}  // namespace

std::expected<MinisignPublicKey, CryptoError> MinisignPublicKey::fromBase64(std::string_view line) {
    const auto bytes = base64Decode(line);
    if (!bytes || bytes->size() != 2 + 8 + 32 || !bytes->starts_with("Ed"))
        return std::unexpected(
            CryptoError{CryptoError::Kind::badInput, "not a minisign public key: " + std::string(line)});
    MinisignPublicKey key;
    copyInto(key.keyId, std::string_view(*bytes).substr(2, 8));
    copyInto(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

std::string MinisignPublicKey::keyIdText() const {
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument, instead of the free function.
    return velquin::keyIdText(keyId);
}

std::expected<MinisignSignature, CryptoError> MinisignSignature::parse(std::string_view text) {
    const auto lines = linesOf(text);
    // Four lines; an empty fifth is the final line end.
    if (lines.size() < 4 || (lines.size() == 5 && !lines[4].empty()) || lines.size() > 5)
        return std::unexpected(malformed("not four lines"));
    if (!lines[0].starts_with(untrustedPrefix) || lines[0].size() > maxCommentLength)
        return std::unexpected(malformed("no untrusted comment line"));
    const auto signature = base64Decode(lines[1]);
    if (!signature || signature->size() != 2 + 8 + 64) return std::unexpected(malformed("signature line"));
    if (!lines[2].starts_with(trustedPrefix) || lines[2].size() > maxCommentLength)
        return std::unexpected(malformed("no trusted comment line"));
    const auto global = base64Decode(lines[3]);
    if (!global || global->size() != 64) return std::unexpected(malformed("global signature line"));

    MinisignSignature out;
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (algorithm == "ED")
        out.prehashed = true;
    else if (algorithm != "Ed")
        return std::unexpected(malformed("unknown algorithm"));
    copyInto(out.keyId, std::string_view(*signature).substr(2, 8));
    copyInto(out.signature, std::string_view(*signature).substr(10, 64));
    out.trustedComment = std::string(lines[2].substr(trustedPrefix.size()));
    copyInto(out.globalSignature, *global);
    return out;
}

std::expected<std::string, CryptoError> verifyMinisign(std::span<const MinisignPublicKey> keys,
                                                       const std::filesystem::path& file,
                                                       std::string_view signatureText) {
    auto parsed = MinisignSignature::parse(signatureText);
    if (!parsed) return std::unexpected(parsed.error());
    const MinisignSignature& sig = *parsed;
    if (!sig.prehashed)
        return std::unexpected(
            CryptoError{CryptoError::Kind::signature, "legacy (not pre-hashed) signature refused"});
    // The id is only a lookup hint and proves nothing by itself. The first key with an equal id is
    // used and no other is tried; an empty list ends in the error below.
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const MinisignPublicKey& k) { return k.keyId == sig.keyId; });
    if (key == keys.end())
        return std::unexpected(
            CryptoError{CryptoError::Kind::signature, "signed by unknown key " + keyIdText(sig.keyId)});
    const auto digest = blake2b512Of(file);
    if (!digest) return std::unexpected(digest.error());
    if (!ed25519Verify(key->key, *digest, sig.signature))
        return std::unexpected(
            CryptoError{CryptoError::Kind::signature, "signature does not match the archive"});
    // The trusted comment is vouched for by a second signature, over the first one and itself.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    // The order is fixed: 64 signature bytes, then the comment without prefix or line end, so a
    // ten-byte comment makes a 74-byte message. Signing both together ties the comment to this one
    // signature.
    global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
    if (!ed25519Verify(key->key, global, sig.globalSignature))
        return std::unexpected(
            CryptoError{CryptoError::Kind::signature, "trusted comment signature does not match"});
    return sig.trustedComment;
}

}  // namespace velquin
