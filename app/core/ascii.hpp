#pragma once
#include <string>
#include <string_view>

namespace velquin {

// A–Z mapped to a–z, every other byte kept: header names, schemes and hosts are compared this
// way, whatever the process's locale.
std::string asciiLower(std::string_view text);

// The white space of protocol texts, headers and configuration lines.
inline constexpr std::string_view asciiSpace = " \t\r\n";

// `text` without the leading and trailing bytes of `space`.
std::string_view trimmed(std::string_view text, std::string_view space = asciiSpace);

}  // namespace velquin
