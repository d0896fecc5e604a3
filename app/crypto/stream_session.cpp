/*
 * Decrypts AES counter-mode data in place and works out the 16-byte counter block that decryption
 * starts from. The block comes from the iv alone, from the iv advanced by a number of blocks, or
 * from the iv's first half joined with a segment number found in a name; CtrDecryptor::create
 * takes it together with the raw key. The cipher context is the only state, so data must be passed
 * to apply in stream order.
 */
#include "crypto/stream_session.hpp"

#include "core/percent_encoding.hpp"

#include <openssl/evp.h>

#include <regex>

namespace velquin {

namespace {

std::unexpected<CryptoError> badInput(std::string text) {
    return std::unexpected(CryptoError{CryptoError::Kind::badInput, std::move(text)});
}

}  // namespace

// Owns the OpenSSL context, so a create that fails half-way frees it too; freeing a null context
// does nothing.
struct CtrDecryptor::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

std::expected<CtrDecryptor, CryptoError> CtrDecryptor::create(std::string_view key,
                                                              const CounterBlock& counter) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ctr()
                               : key.size() == 24 ? EVP_aes_192_ctr()
                               : key.size() == 32 ? EVP_aes_256_ctr()
                                                  : nullptr;
    if (cipher == nullptr)
        return badInput("Invalid key length " + std::to_string(key.size()) +
                        " (expected 16, 24 or 32 bytes)");
    auto context = std::make_unique<Context>();
    if (!context->ctx ||
        EVP_DecryptInit_ex(context->ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           counter.data()) != 1)
        return std::unexpected(CryptoError{CryptoError::Kind::cipher, "AES-CTR set-up failed"});
    return CtrDecryptor(std::move(context));
}

CtrDecryptor::CtrDecryptor(std::unique_ptr<Context> context) : context_(std::move(context)) {}
CtrDecryptor::~CtrDecryptor() = default;
CtrDecryptor::CtrDecryptor(CtrDecryptor&&) noexcept = default;

std::expected<void, CryptoError> CtrDecryptor::apply(char* data, std::size_t size) {
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    // Counter mode needs no padding and keeps its place between calls.
    for (std::size_t done = 0; done < size;) {
        // OpenSSL takes the length as an int, so larger buffers go through in steps of at most 1
        // GiB. When a later step fails, the earlier ones are already decrypted in place.
        const int step = static_cast<int>(std::min<std::size_t>(size - done, 1 << 30));
        int written = 0;
        if (EVP_DecryptUpdate(context_->ctx, bytes + done, &written, bytes + done, step) != 1)
            return std::unexpected(CryptoError{CryptoError::Kind::cipher, "AES-CTR failed"});
        done += static_cast<std::size_t>(step);
    }
    return {};
}

std::expected<std::string, CryptoError> decodeHex(std::string_view hex) {
    const auto value = hexDigitValue;
    if (hex.size() % 2 != 0) return badInput("Invalid hex text: odd length");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return badInput("Invalid hex text at position " + std::to_string(i));
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::expected<CounterBlock, CryptoError> counterBlockOf(std::string_view iv) {
    if (iv.size() > 16)
        return badInput("Invalid iv length " + std::to_string(iv.size()) + " (at most 16 bytes)");
    CounterBlock block{};
    std::copy(iv.begin(), iv.end(), block.begin());
    return block;
}

std::expected<CounterBlock, CryptoError> counterAt(std::string_view iv, std::uint64_t blockIndex) {
    auto block = counterBlockOf(iv);
    if (!block) return block;
    std::uint64_t carry = blockIndex;
    for (int i = 15; i >= 0 && carry != 0; --i) {
        // Adds one byte of the index at a time from the last byte up, like addition on paper. With
        // a last byte of 01 and index 0x1FF the sum is 0x100: 00 is stored and the carry becomes 1
        // + 1 = 2 for the next byte. A carry out of byte 0 is dropped.
        const std::uint64_t sum = (*block)[i] + (carry & 0xFF);
        (*block)[i] = static_cast<unsigned char>(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    return block;
}

std::expected<CounterBlock, CryptoError> segmentIv(std::string_view iv, std::string_view nameOrUrl) {
    static const std::regex pattern(R"(___(\d+)\.ts(\?|$))");
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_search(nameOrUrl.begin(), nameOrUrl.end(), match, pattern)) {
        const std::string digits = match[1].str();
        // Numbers beyond 63 bits do not name a segment.
        if (digits.size() <= 19) {
            errno = 0;
            const unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
            if (errno == 0 && n <= static_cast<unsigned long long>(INT64_MAX)) {
                // At most eight bytes are passed on, so this cannot fail and the result is used
                // unchecked. The number then fills bytes 8 to 15, highest byte first: segment 258
                // ends the block in 01 02.
                auto block = counterBlockOf(iv.substr(0, std::min<std::size_t>(iv.size(), 8)));
                for (int i = 0; i < 8; ++i) (*block)[8 + i] = static_cast<unsigned char>(n >> (56 - 8 * i));
                return block;
            }
        }
    }
    return counterBlockOf(iv);
}

}  // namespace velquin
