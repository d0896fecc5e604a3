#pragma once
#include <expected>
#include <filesystem>

#include "files/zip_extract.hpp"
#include "sdk/detail/bundle_manifest.hpp"

namespace velquin::detail {

struct Unpacked {
    bool keptPrevious = false;  // an old bundle was kept as the previous generation
    BundleManifest manifest;    // what the archive held, as unpacked
};

// Unpacks `archive` into the scratch directory `incoming` (beside `target`), records what it
// holds, and swaps it into the place of `target`; the old bundle becomes `previous` (replacing
// an older one there), and the scratch directory and the archive are removed afterwards. On
// failure the old bundle stays whole. Any thread: it touches nothing but the given paths.
std::expected<Unpacked, ZipError> unpackBundle(const std::filesystem::path& archive,
                                               const std::filesystem::path& incoming,
                                               const std::filesystem::path& target,
                                               const std::filesystem::path& previous);

}  // namespace velquin::detail
