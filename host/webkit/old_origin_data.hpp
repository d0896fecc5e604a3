#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velquin::host {

// One origin as WebKit records it beside the data it keeps for it.
struct StoredOrigin {
    std::string protocol;
    std::string host;
    std::optional<std::uint16_t> port;
};

// The two origins of a WebKit origin file (the top frame's, then the frame's that keeps the
// data), or none when the file is not exactly in the form this WebKit writes.
std::optional<std::pair<StoredOrigin, StoredOrigin>> readOriginFile(const std::filesystem::path& file);

// Removes what the portal kept under an earlier loopback origin from WebKit's `storage` folder
// (local storage, IndexedDB, the Cache API and the rest), keeping the data of https://localhost
// and https://127.0.0.1 at `currentPort` and of every other site. Run before any web view of
// that data directory exists: WebKit's network process must not have the files open.
void removeOldOriginData(const std::filesystem::path& storageDir, std::uint16_t currentPort);

}  // namespace velquin::host
