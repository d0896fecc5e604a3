#pragma once
#include <string_view>

namespace velquin::detail::bundlePaths {

// Scratch files and directories beside the bundles start with this, so they are known as ours.
inline constexpr std::string_view scratchPrefix = ".incoming-";
// The generation before the last update of a bundle lies beside it under this prefix.
inline constexpr std::string_view previousPrefix = ".previous-";
// Where an earlier version prepared a changed bundle for the next start, unpacked: removed now,
// as a staged bundle waits as its archive beside the trust state.
inline constexpr std::string_view legacyStagedPrefix = ".next-";

// Whether a bundle folder name is one of the store's own.
inline bool isStoreFolder(std::string_view name) {
    return name.starts_with(scratchPrefix) || name.starts_with(previousPrefix) ||
           name.starts_with(legacyStagedPrefix);
}

}  // namespace velquin::detail::bundlePaths
