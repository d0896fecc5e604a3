#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace velquin {

// The four directories below the application support directory, in the order they are made.
enum class StorageNamespace { global, projects, staticSdkAssets, downloadedFiles };

inline constexpr std::array<StorageNamespace, 4> allStorageNamespaces = {
    StorageNamespace::global, StorageNamespace::projects, StorageNamespace::staticSdkAssets,
    StorageNamespace::downloadedFiles};

constexpr std::string_view directoryOf(StorageNamespace ns) {
    switch (ns) {
        case StorageNamespace::global:
            return "__global";
        case StorageNamespace::projects:
            return "projects";
        case StorageNamespace::staticSdkAssets:
            return "static-sdk-assets";
        case StorageNamespace::downloadedFiles:
            return "downloaded-files";
    }
    return "__global";
}

// Beside the namespaces, below S: the bundle store's trust state (what each installed bundle's
// verified archive held, its signature's timestamp, trial and staged updates). No action of the
// page reads or writes there.
inline constexpr std::string_view bundleTrustDirectory = ".bundle-trust";

// The namespace whose directory is `name`; the page names namespaces by their directories.
constexpr std::optional<StorageNamespace> namespaceOfDirectory(std::string_view name) {
    for (const auto ns : allStorageNamespaces)
        if (directoryOf(ns) == name) return ns;
    return std::nullopt;
}

}  // namespace velquin
