/*
 * Converts between bytes and base64 text with OpenSSL's block functions, which fill a string sized
 * beforehand that is then cut to the real length.
 */
#include "core/base64.hpp"

#include <openssl/evp.h>

namespace velquin {

std::string base64Encode(std::string_view bytes) {
    // Each started group of 3 bytes takes 4 characters: 5 bytes give 4 * (7 / 3) = 8. The
    // terminating zero that EVP_EncodeBlock adds falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // EVP_DecodeBlock tolerates surrounding whitespace and misplaced padding, and reports
    // padding as zero bytes; check the form here so that only canonical text is accepted.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // Padding is left out of the check, so an equals sign anywhere earlier is refused.
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        if (!ok) return std::nullopt;
    }
    std::string out(3 * (text.size() / 4), '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // TQ== decodes to 3 bytes, and taking off its padding of 2 leaves the single byte M.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

}  // namespace velquin
