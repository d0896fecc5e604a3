#pragma once
#include <string>

namespace velquin {

// Why a text or a stream could not be sealed or opened; `text` is what callers log or answer.
struct CryptoError {
    enum class Kind {
        notInitialised,
        badInput,   // not base64 or hex, not whole blocks, a bad pad or length, not UTF-8 or JSON
        cipher,     // OpenSSL itself failed
        signature,  // a detached signature is malformed, made by an unknown key or does not match
    };
    Kind kind;
    std::string text;
    bool operator==(const CryptoError&) const = default;
};

}  // namespace velquin
