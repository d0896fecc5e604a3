#pragma once
#include <filesystem>
#include <string>

namespace velquin::detail {

// Unpacks `archive` into the scratch directory `incoming` (beside `target`) and swaps it into
// the place of `target`; the old bundle, the scratch directory and the archive are removed
// afterwards. On failure the old bundle stays whole. Returns the failure's text, empty on
// success. Any thread: it touches nothing but the given paths.
std::string unpackBundle(const std::filesystem::path& archive, const std::filesystem::path& incoming,
                         const std::filesystem::path& target);

}  // namespace velquin::detail
