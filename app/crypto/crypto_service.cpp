#include "crypto/crypto_service.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "crypto/openssl_util.hpp"
#include "velquin/build_config.hpp"

namespace velquin {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::unexpected<CryptoError> failure(CryptoError::Kind kind, std::string text) {
    return std::unexpected(CryptoError{kind, std::move(text)});
}

std::unexpected<CryptoError> badInput(std::string_view text) {
    return failure(CryptoError::Kind::badInput, std::string(text));
}

// One pass of AES-256-CBC with PKCS#7 padding in the given direction.
std::expected<std::string, CryptoError> runCipher(bool encrypt, const unsigned char* key,
                                                  const unsigned char* iv, std::string_view input) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher set-up failed"));
    std::string out(input.size() + 16, '\0');
    int written = 0, last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        ERR_clear_error();
        return badInput("Invalid or corrupted pad block");
    }
    out.resize(static_cast<size_t>(written + last));
    return out;
}

}  // namespace

struct SealingStream::State {
    CipherContext ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
    std::function<void(std::string_view)> sink;
    std::string cipher;  // cipher text not yet in base64: less than 3 bytes between pieces
    std::string base64;

    // Hands on the base64 text of whole 3-byte groups; `last` also the rest, with padding.
    void encode(bool last) {
        const size_t whole = last ? cipher.size() : cipher.size() / 3 * 3;
        if (whole == 0) return;
        base64.resize(4 * ((whole + 2) / 3));
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(whole));
        sink(std::string_view(base64.data(), static_cast<size_t>(n)));
        cipher.erase(0, whole);
    }
};

SealingStream::SealingStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
SealingStream::SealingStream(SealingStream&&) noexcept = default;
SealingStream& SealingStream::operator=(SealingStream&&) noexcept = default;
SealingStream::~SealingStream() = default;

std::expected<void, CryptoError> SealingStream::append(std::string_view plain) {
    // Slices keep the cipher text and its base64 text of one call small.
    constexpr size_t slice = 48 * 1024;
    while (!plain.empty()) {
        const std::string_view part = plain.substr(0, slice);
        plain.remove_prefix(part.size());
        const size_t held = state_->cipher.size();
        state_->cipher.resize(held + part.size() + 16);
        int written = 0;
        if (EVP_EncryptUpdate(
                state_->ctx.get(), reinterpret_cast<unsigned char*>(state_->cipher.data() + held), &written,
                reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size())) != 1)
            return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
        state_->cipher.resize(held + static_cast<size_t>(written));
        state_->encode(false);
    }
    return {};
}

std::expected<void, CryptoError> SealingStream::finish() {
    const size_t held = state_->cipher.size();
    state_->cipher.resize(held + 16);
    int written = 0;
    if (EVP_EncryptFinal_ex(state_->ctx.get(), reinterpret_cast<unsigned char*>(state_->cipher.data() + held),
                            &written) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
    state_->cipher.resize(held + static_cast<size_t>(written));
    state_->encode(true);
    return {};
}

CryptoService::CryptoService(std::string seed, ComponentLogger log)
    : seed_(std::move(seed)), log_(std::move(log)) {}

CryptoService& CryptoService::instance() {
    static CryptoService service(std::string(build::contentKeySeed), ComponentLogger("Crypto"));
    return service;
}

void CryptoService::init() {
    log_.info("Initializing...");
    if (initialised_) return;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(seed_.data()), seed_.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    char text[2 * SHA256_DIGEST_LENGTH];
    for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 0xF];
    }
    // The key and iv are the hexadecimal characters themselves, not the digest's bytes.
    std::copy(text, text + 32, key_.begin());
    std::copy(text + 32, text + 48, iv_.begin());
    initialised_ = true;
    log_.success(std::string("Initialized (OpenSSL ") + OpenSSL_version(OPENSSL_VERSION_STRING) + ")");
}

std::expected<std::string, CryptoError> CryptoService::encryptText(std::string_view text) const {
    if (!initialised_) return failure(CryptoError::Kind::notInitialised, std::string(notInitialisedError));
    auto cipher = runCipher(true, key_.data(), iv_.data(), text);
    if (!cipher) return cipher;
    return base64Encode(*cipher);
}

std::expected<std::string, CryptoError> CryptoService::decryptText(std::string_view base64) const {
    if (!initialised_) return failure(CryptoError::Kind::notInitialised, std::string(notInitialisedError));
    auto cipher = base64Decode(base64);
    if (!cipher) return badInput("Invalid base64 text");
    if (cipher->size() % 16 != 0) return badInput(blockSizeError);
    auto plain = runCipher(false, key_.data(), iv_.data(), *cipher);
    if (!plain) return plain;
    if (!isValidUtf8(*plain)) return badInput("Invalid UTF-8 text");
    return plain;
}

std::expected<std::string, CryptoError> CryptoService::encryptJson(const Json& value) const {
    std::string text;
    // dump() reports text that is not UTF-8 only by exception.
    try {
        text = value.dump();
    } catch (const nlohmann::ordered_json::exception& e) {
        return badInput(e.what());
    }
    return encryptText(text);
}

std::expected<SealingStream, CryptoError> CryptoService::sealingStream(
    std::function<void(std::string_view)> sink) const {
    if (!initialised_) return failure(CryptoError::Kind::notInitialised, std::string(notInitialisedError));
    auto state = std::make_unique<SealingStream::State>();
    state->sink = std::move(sink);
    if (!state->ctx ||
        EVP_EncryptInit_ex(state->ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), iv_.data()) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher set-up failed"));
    return SealingStream(std::move(state));
}

std::expected<Json, CryptoError> CryptoService::decryptJson(std::string_view base64) const {
    auto text = decryptText(base64);
    if (!text) return std::unexpected(text.error());
    auto value = Json::parse(*text, nullptr, false);
    if (value.is_discarded()) return badInput("Decrypted text is not JSON");
    return value;
}

LogSeal logSealOf(const CryptoService& crypto) {
    auto asOptional = [](std::expected<std::string, CryptoError> text) {
        return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
    };
    return LogSeal{
        [&crypto] { return crypto.initialised(); },
        [&crypto, asOptional](std::string_view plain) { return asOptional(crypto.encryptText(plain)); },
        [&crypto, asOptional](std::string_view sealed) { return asOptional(crypto.decryptText(sealed)); }};
}

}  // namespace velquin
