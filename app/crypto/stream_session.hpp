#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

using CounterBlock = std::array<unsigned char, 16>;

// Key and initial counter of one protected asset, as the page gave them (lengths are checked
// when they are used).
struct StreamSession {
    std::string key;
    std::string iv;
};

// AES in counter mode from a starting counter block; the keystream runs on across calls.
// Throws std::invalid_argument for a key that is not 16, 24 or 32 bytes.
class CtrDecryptor {
  public:
    CtrDecryptor(std::string_view key, const CounterBlock& counter);
    ~CtrDecryptor();
    CtrDecryptor(CtrDecryptor&&) noexcept;
    CtrDecryptor& operator=(CtrDecryptor&&) = delete;

    // Decrypts `data` in place.
    void apply(char* data, std::size_t size);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The page's hexadecimal keys: pairs of digits, either case. Throws std::invalid_argument.
std::string decodeHex(std::string_view hex);
// The iv filled with zero bytes to a counter block; longer than 16 bytes throws.
CounterBlock counterBlockOf(std::string_view iv);
// The iv plus `block` as a 128-bit big-endian number, wrapping.
CounterBlock counterAt(std::string_view iv, std::uint64_t block);
// For names like "x___7.ts" or ".../x___7.ts?token": the iv's first 8 bytes and the segment
// number; for anything else the iv itself.
CounterBlock segmentIv(std::string_view iv, std::string_view nameOrUrl);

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
