#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "crypto/crypto_error.hpp"

namespace velquin {

// A minisign public key: the base64 line of a minisign public key file ("Ed", key id, key).
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};

    static std::expected<MinisignPublicKey, CryptoError> fromBase64(std::string_view line);
    // The key id as minisign prints it (hex of the little-endian number, upper case).
    std::string keyIdText() const;
};

// A minisign detached signature file (.minisig), parsed but not yet checked.
struct MinisignSignature {
    bool prehashed = false;  // "ED": over the BLAKE2b-512 of the file; "Ed": over the file itself
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};

    static std::expected<MinisignSignature, CryptoError> parse(std::string_view text);
};

// Checks `signatureText` for `file` against `keys` (the key id in the signature picks the key) and
// returns the trusted comment it vouches for. Only the pre-hashed "ED" form is accepted: the
// legacy form signs the raw file, which needs the whole file in memory and is what minisign kept
// only for old verifiers. The error text names the check that failed. Any thread.
std::expected<std::string, CryptoError> verifyMinisign(std::span<const MinisignPublicKey> keys,
                                                       const std::filesystem::path& file,
                                                       std::string_view signatureText);

}  // namespace velquin
