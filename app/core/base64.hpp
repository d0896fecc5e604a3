#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// Standard alphabet with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: nullopt for anything but canonical padded base64 without whitespace.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace velquin
