#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::detail {

// The KEY=value lines of an os-release(5) style file, quotes and escapes removed; empty when the
// file cannot be read.
std::map<std::string, std::string> readKeyValueFile(const std::filesystem::path& file);

// A whole decimal integer; nullopt for anything else.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace velquin::detail
