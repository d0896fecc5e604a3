#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "storage/storage_namespace.hpp"

namespace velquin {

// Namespaces as the page names them; by position they map onto the storage namespaces, and
// their wire texts are the directory names.
enum class BridgeNamespace { global, projects, staticSdkAssets, downloadedFiles };

inline constexpr std::array<std::string_view, 4> bridgeNamespaceWireTexts = {
    "__global", "projects", "static-sdk-assets", "downloaded-files"};

inline std::optional<BridgeNamespace> parseBridgeNamespace(std::string_view text) {
    for (size_t i = 0; i < bridgeNamespaceWireTexts.size(); ++i)
        if (bridgeNamespaceWireTexts[i] == text) return static_cast<BridgeNamespace>(i);
    return std::nullopt;
}

constexpr StorageNamespace toStorageNamespace(BridgeNamespace ns) {
    return static_cast<StorageNamespace>(ns);
}

}  // namespace velquin
