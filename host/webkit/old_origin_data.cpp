#include "host/webkit/old_origin_data.hpp"

#include <glib.h>

#include "core/own_file.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace velquin::host {

namespace {

namespace fs = std::filesystem;

// Reads WebKit's encoding: a string is a 32-bit length, a byte that says it is Latin-1, then its
// characters; a port is a byte saying whether there is one, then 16 bits; both little-endian.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<StoredOrigin> origin() {
        auto protocol = text();
        auto host = protocol ? text() : std::nullopt;
        std::optional<std::uint16_t> port;
        if (!host || !readPort(port)) return std::nullopt;
        return StoredOrigin{std::move(*protocol), std::move(*host), port};
    }
    bool done() const { return bytes_.empty(); }

  private:
    template <typename Number>
    std::optional<Number> number() {
        if (bytes_.size() < sizeof(Number)) return std::nullopt;
        Number value = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i)
            value |= static_cast<Number>(static_cast<std::uint8_t>(bytes_[i])) << (8 * i);
        bytes_.remove_prefix(sizeof(Number));
        return value;
    }
    std::optional<std::string> text() {
        const auto length = number<std::uint32_t>();
        const auto latin1 = length ? number<std::uint8_t>() : std::nullopt;
        if (!latin1 || *latin1 != 1 || *length > bytes_.size()) return std::nullopt;
        std::string out(bytes_.substr(0, *length));
        bytes_.remove_prefix(*length);
        return out;
    }
    // False when the bytes are no port field. (Not an optional of an optional: GCC 12's release
    // optimiser takes the inner one for read uninitialised.)
    bool readPort(std::optional<std::uint16_t>& out) {
        const auto present = number<std::uint8_t>();
        if (!present || *present > 1) return false;
        out.reset();
        if (*present == 0) return true;
        const auto value = number<std::uint16_t>();
        if (!value) return false;
        out = *value;
        return true;
    }

    std::string_view bytes_;
};

// The portal's origins: the loopback server answers as https on these names.
bool portalOriginAtAnotherPort(const StoredOrigin& origin, std::uint16_t currentPort) {
    return origin.protocol == "https" && (origin.host == "localhost" || origin.host == "127.0.0.1") &&
           origin.port != currentPort;
}

}  // namespace

std::optional<std::pair<StoredOrigin, StoredOrigin>> readOriginFile(const fs::path& file) {
    // Two short names and their ports: anything longer is not an origin file.
    // Read on the GTK thread before any window: a FIFO there would hold the start, a link lead
    // elsewhere. Only a regular file is read.
    constexpr std::size_t largest = 4096;
    const auto bytes = readOwnFile(file, largest);
    if (!bytes) return std::nullopt;
    Reader reader(*bytes);
    auto top = reader.origin();
    auto frame = top ? reader.origin() : std::nullopt;
    if (!frame || !reader.done()) return std::nullopt;
    return std::pair{std::move(*top), std::move(*frame)};
}

void removeOldOriginData(const fs::path& storageDir, std::uint16_t currentPort) {
    // storage/<top origin>/<frame origin>/origin names the pair whose data sits beside it.
    std::error_code ec;
    // The folder itself a link: what it leads to is not WebKit's data of this client, and the
    // removal below would delete there.
    if (fs::is_symlink(storageDir, ec)) {
        g_warning("Not removing earlier origins' web data: %s is a symbolic link", storageDir.c_str());
        return;
    }
    std::vector<fs::path> stale;
    for (const auto& top : fs::directory_iterator(storageDir, ec)) {
        if (!top.is_directory(ec) || top.is_symlink(ec)) continue;
        for (const auto& frame : fs::directory_iterator(top.path(), ec)) {
            if (!frame.is_directory(ec) || frame.is_symlink(ec)) continue;
            const auto origins = readOriginFile(frame.path() / "origin");
            if (origins && (portalOriginAtAnotherPort(origins->first, currentPort) ||
                            portalOriginAtAnotherPort(origins->second, currentPort)))
                stale.push_back(frame.path());
        }
    }
    for (const auto& dir : stale) {
        if (fs::remove_all(dir, ec) == static_cast<std::uintmax_t>(-1) || ec)
            g_warning("Could not remove the web data of an earlier origin in %s: %s", dir.c_str(),
                      ec.message().c_str());
        else
            g_message("Removed the web data of an earlier origin of the portal");
        // The top origin's folder goes with its last frame's.
        fs::remove(dir.parent_path(), ec);
    }
}

}  // namespace velquin::host
