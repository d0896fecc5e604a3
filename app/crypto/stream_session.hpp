#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto_error.hpp"

namespace velquin {

using CounterBlock = std::array<unsigned char, 16>;

// Key and initial counter of one protected asset, as the page gave them (lengths are checked
// when they are used).
struct StreamSession {
    std::string key;
    std::string iv;
};

// AES in counter mode from a starting counter block; the keystream runs on across calls.
class CtrDecryptor {
  public:
    // Fails for a key that is not 16, 24 or 32 bytes.
    static std::expected<CtrDecryptor, CryptoError> create(std::string_view key, const CounterBlock& counter);
    ~CtrDecryptor();
    CtrDecryptor(CtrDecryptor&&) noexcept;
    CtrDecryptor& operator=(CtrDecryptor&&) = delete;

    // Decrypts `data` in place.
    std::expected<void, CryptoError> apply(char* data, std::size_t size);

  private:
    struct Context;
    explicit CtrDecryptor(std::unique_ptr<Context> context);
    std::unique_ptr<Context> context_;
};

// The page's hexadecimal keys: pairs of digits, either case.
std::expected<std::string, CryptoError> decodeHex(std::string_view hex);
// The iv filled with zero bytes to a counter block; fails for more than 16 bytes.
std::expected<CounterBlock, CryptoError> counterBlockOf(std::string_view iv);
// The iv plus `block` as a 128-bit big-endian number, wrapping.
std::expected<CounterBlock, CryptoError> counterAt(std::string_view iv, std::uint64_t block);
// For names like "x___7.ts" or ".../x___7.ts?token": the iv's first 8 bytes and the segment
// number; for anything else the iv itself.
std::expected<CounterBlock, CryptoError> segmentIv(std::string_view iv, std::string_view nameOrUrl);

// The in-memory table of sessions. Logic thread only.
class StreamSessionStore {
  public:
    void put(const std::string& id, StreamSession session) { sessions_[id] = std::move(session); }
    void remove(const std::string& id) { sessions_.erase(id); }
    const StreamSession* find(const std::string& id) const {
        const auto it = sessions_.find(id);
        return it == sessions_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, StreamSession, std::less<>> sessions_;
};

}  // namespace velquin
