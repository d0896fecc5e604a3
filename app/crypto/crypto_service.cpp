/*
 * Encrypts and decrypts text with AES-256-CBC and carries the cipher text as base64, either whole
 * in one call or piece by piece through streams that hand their output to a sink. init() derives
 * the key and iv from the seed and must come first: until then the text calls and the stream
 * factories return notInitialised. Whole texts go through runCipher, while each stream keeps its
 * own cipher context and the bytes left over between pieces in its State. A stream takes append()
 * calls and then one finish(), which puts out or checks the final block.
 */
#include "crypto/crypto_service.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "crypto/openssl_util.hpp"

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
    // The deleter frees the context on each return path below.
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher set-up failed"));
    // Padding adds 1 to 16 bytes, so the result may be one block longer than the input: 5 bytes
    // become 16, and 16 become 32.
    std::string out(input.size() + 16, '\0');
    int written = 0, last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
    // When decrypting, the padding is checked here, so a wrong key or damaged cipher text usually
    // shows up at this step.
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        // OpenSSL queues errors per thread. An entry left behind could be taken for the cause of a
        // later, unrelated failure.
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
        // Only whole groups are encoded before the end, which keeps "=" out of the middle of the
        // text. A first block of 16 bytes gives 20 characters from 15 bytes and holds 1; if the
        // next 16 are the last, the 17 bytes give 24 characters ending in one "=".
        const size_t whole = last ? cipher.size() : cipher.size() / 3 * 3;
        if (whole == 0) return;
        // EVP_EncodeBlock also writes a terminating NUL, which falls on the string's own
        // terminator and is not counted in n.
        base64.resize(4 * ((whole + 2) / 3));
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(whole));
        // The view points into a buffer that the next piece overwrites, so the sink must copy what
        // it wants to keep.
        sink(std::string_view(base64.data(), static_cast<size_t>(n)));
        cipher.erase(0, whole);
    }
};

// The special members are defined here because unique_ptr can only destroy State where it is a
// complete type. A moved-from stream has no state and must not be used again.
SealingStream::SealingStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
SealingStream::SealingStream(SealingStream&&) noexcept = default;
SealingStream& SealingStream::operator=(SealingStream&&) noexcept = default;
SealingStream::~SealingStream() = default;

// Each slice is encrypted behind the bytes still waiting for base64, then encoded as far as whole
// groups go. Input shorter than a block may produce nothing yet, as the context holds it. After an
// error the buffer keeps its enlarged size, so the stream must be dropped.
std::expected<void, CryptoError> SealingStream::append(std::string_view plain) {
    // Slices keep the cipher text and its base64 text of one call small.
    constexpr size_t slice = 48 * 1024;
    while (!plain.empty()) {
        const std::string_view part = plain.substr(0, slice);
        plain.remove_prefix(part.size());
        const size_t held = state_->cipher.size();
        // The context may hold up to 15 bytes from earlier calls, so one more byte can release a
        // full block of 16.
        state_->cipher.resize(held + part.size() + 16);
        int written = 0;
        if (EVP_EncryptUpdate(
                state_->ctx.get(), reinterpret_cast<unsigned char*>(state_->cipher.data() + held), &written,
                reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size())) != 1)
            return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
        // Cuts off the unused room, which would otherwise be encoded as if it were cipher text.
        state_->cipher.resize(held + static_cast<size_t>(written));
        state_->encode(false);
    }
    return {};
}

// Adds the padding block, which is there even when the plain text is empty or ends on a block
// boundary: an empty stream still gives 16 bytes, or 24 characters. To be called once, after the
// last append().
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

namespace {

std::unexpected<CryptoError> invalidBase64() {
    return badInput("Invalid base64 text");
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// How many bytes at the end of `text` begin a UTF-8 sequence that the text cuts short.
size_t cutSequence(std::string_view text) {
    // Three bytes are enough to look at, since a sequence has at most four and a cut one lacks at
    // least one.
    for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        // Continuation bytes are stepped over until the byte that starts the sequence is found.
        if ((c & 0xC0) == 0x80) continue;
        // The first byte tells the full length. For text ending in E2 82, E2 is found at back 2
        // and announces 3 bytes, so 2 are held; once AC follows, 3 is not more than 3 and nothing
        // is held.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // No start byte in reach means no sequence to wait for; malformed bytes are left to the UTF-8
    // check.
    return 0;
}

}  // namespace

// Text moves from `pending` through `cipher` and `plain` to the sink. `pending` and `plain` carry
// leftovers from one call to the next, while `cipher` is refilled for each slice.
struct OpeningStream::State {
    CipherContext ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
    std::function<void(std::string_view)> sink;
    std::string pending;  // base64 characters short of a group of four
    bool padded = false;  // the group with padding came: it must be the last
    std::uint64_t cipherBytes = 0;
    std::string cipher;
    std::string plain;  // starts with the bytes of a UTF-8 sequence the slice before cut short
    bool validUtf8 = true;

    // Whole groups of four characters; `more` when text follows them.
    std::expected<void, CryptoError> decode(std::string_view text, bool more) {
        size_t padding = 0;
        for (size_t i = 0; i < text.size(); i += 4) {
            const char* group = text.data() + i;
            // "QUI=" has one padding character and "QQ==" two. A "=" anywhere else, as in "Q=Q=",
            // is caught by the character check that follows.
            padding = group[3] != '=' ? 0 : group[2] == '=' ? 2 : 1;
            // Checked here because EVP_DecodeBlock skips white space around the text instead of
            // refusing it.
            for (size_t j = 0; j < 4 - padding; ++j)
                if (!isBase64Character(group[j])) return invalidBase64();
            // `more` covers the rest of the current append(); text that comes in a later one is
            // refused there through `padded`.
            if (padding > 0 && (more || i + 4 < text.size())) return invalidBase64();
        }
        padded = padding > 0;
        cipher.resize(text.size() / 4 * 3);
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        if (n < 0) return invalidBase64();
        // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives 3, of which only 1 is
        // real.
        cipher.resize(static_cast<size_t>(n) - padding);
        cipherBytes += cipher.size();
        const size_t held = plain.size();
        // The new text goes behind the held bytes, so a character split between slices is whole
        // again. The extra 16 bytes leave room for a block the context kept back earlier.
        plain.resize(held + cipher.size() + 16);
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data() + held), &written,
                              reinterpret_cast<const unsigned char*>(cipher.data()),
                              static_cast<int>(cipher.size())) != 1)
            return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher failed"));
        plain.resize(held + static_cast<size_t>(written));
        handOn(false);
        return {};
    }

    // Hands on the plain text but for a sequence cut short at its end, unless it is the `last`.
    void handOn(bool last) {
        // On the last call nothing can complete a cut sequence, so it is handed on and fails the
        // check below.
        const size_t whole = plain.size() - (last ? 0 : cutSequence(plain));
        const std::string_view out(plain.data(), whole);
        // Only remembered here and reported by finish(). The sink receives text before the padding
        // and the whole UTF-8 check are done, so its output counts only once finish() has
        // succeeded.
        if (validUtf8 && !isValidUtf8(out)) validUtf8 = false;
        if (!out.empty()) sink(out);
        plain.erase(0, whole);
    }
};

OpeningStream::OpeningStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpeningStream::OpeningStream(OpeningStream&&) noexcept = default;
OpeningStream& OpeningStream::operator=(OpeningStream&&) noexcept = default;
OpeningStream::~OpeningStream() = default;

// Completes the held group first, decodes whole groups in slices, and holds the remaining 0 to 3
// characters. "QU" followed by "JDRA" decodes "QUJD" and keeps "RA".
std::expected<void, CryptoError> OpeningStream::append(std::string_view base64) {
    State& s = *state_;
    if (s.padded && !base64.empty()) return invalidBase64();
    if (!s.pending.empty()) {
        const size_t take = std::min(4 - s.pending.size(), base64.size());
        s.pending.append(base64.substr(0, take));
        base64.remove_prefix(take);
        if (s.pending.size() < 4) return {};
        const std::string group = std::exchange(s.pending, {});
        if (auto decoded = s.decode(group, !base64.empty()); !decoded) return decoded;
    }
    // Slices keep the cipher text and plain text of one call small.
    constexpr size_t slice = 64 * 1024;
    while (base64.size() >= 4) {
        // The slice size is a multiple of 4, so a slice ends on a group boundary. With 10
        // characters left, 8 are decoded and 2 go to `pending`.
        const size_t n = std::min(slice, base64.size() / 4 * 4);
        if (auto decoded = s.decode(base64.substr(0, n), base64.size() > n); !decoded) return decoded;
        base64.remove_prefix(n);
    }
    s.pending.assign(base64);
    return {};
}

std::expected<void, CryptoError> OpeningStream::finish() {
    State& s = *state_;
    if (!s.pending.empty()) return invalidBase64();
    // Asked before the final step, which would report a partial block as a padding error. An empty
    // stream passes here and fails there, since sealed text has at least one block.
    if (s.cipherBytes % 16 != 0) return badInput(CryptoService::blockSizeError);
    const size_t held = s.plain.size();
    s.plain.resize(held + 16);
    int last = 0;
    if (EVP_DecryptFinal_ex(s.ctx.get(), reinterpret_cast<unsigned char*>(s.plain.data() + held), &last) !=
        1) {
        ERR_clear_error();
        return badInput("Invalid or corrupted pad block");
    }
    s.plain.resize(held + static_cast<size_t>(last));
    // Must come before validUtf8 is read, as it checks the last bytes.
    s.handOn(true);
    if (!s.validUtf8) return badInput("Invalid UTF-8 text");
    return {};
}

CryptoService::CryptoService(std::string seed, ComponentLogger log)
    : seed_(std::move(seed)), log_(std::move(log)) {}

void CryptoService::init() {
    log_.info("Initializing...");
    // Later calls keep the key and iv already derived.
    if (initialised_) return;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(seed_.data()), seed_.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    char text[2 * SHA256_DIGEST_LENGTH];
    // Each byte becomes two characters, high half first: 0xA7 gives "a7".
    for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 0xF];
    }
    // The key and iv are the hexadecimal characters themselves, not the digest's bytes.
    std::copy(text, text + 32, key_.begin());
    // Of the 64 characters, the first 32 are the key, the next 16 the iv, and the last 16 are not
    // used.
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

// Makes the same checks as OpeningStream, but returns no text unless all of them pass.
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

// The context keeps its own copy of the key schedule and iv, so the stream does not refer back to
// the service. Whatever the sink refers to must live as long as the stream uses it.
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

std::expected<OpeningStream, CryptoError> CryptoService::openingStream(
    std::function<void(std::string_view)> sink) const {
    if (!initialised_) return failure(CryptoError::Kind::notInitialised, std::string(notInitialisedError));
    auto state = std::make_unique<OpeningStream::State>();
    state->sink = std::move(sink);
    if (!state->ctx ||
        EVP_DecryptInit_ex(state->ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), iv_.data()) != 1)
        return failure(CryptoError::Kind::cipher, lastOpenSslError("cipher set-up failed"));
    return OpeningStream(std::move(state));
}

std::expected<Json, CryptoError> CryptoService::decryptJson(std::string_view base64) const {
    auto text = decryptText(base64);
    if (!text) return std::unexpected(text.error());
    // With exceptions turned off, a parse error gives a discarded value. The JSON text "null" is a
    // valid value and is returned as such.
    auto value = Json::parse(*text, nullptr, false);
    if (value.is_discarded()) return badInput("Decrypted text is not JSON");
    return value;
}

// Adapts the service to the log's callbacks, reducing each error to an empty optional. The
// callbacks hold the service by reference, so it must outlive them; they ask for its state when
// called, so the seal may be made before init().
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
