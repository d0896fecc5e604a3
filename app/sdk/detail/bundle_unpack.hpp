#pragma once
#include <expected>
#include <filesystem>

#include "files/zip_extract.hpp"

namespace velquin::detail {

// Unpacks `archive` into the scratch directory `incoming` (beside `target`) and swaps it into
// the place of `target`; the old bundle becomes `previous` (replacing an older one there), and
// the scratch directory and the archive are removed afterwards. On failure the old bundle stays
// whole. true when an old bundle was kept. Any thread: it touches nothing but the given paths.
std::expected<bool, ZipError> unpackBundle(const std::filesystem::path& archive,
                                           const std::filesystem::path& incoming,
                                           const std::filesystem::path& target,
                                           const std::filesystem::path& previous);

}  // namespace velquin::detail
