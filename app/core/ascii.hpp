#pragma once
#include <string>
#include <string_view>

namespace velquin {

// A–Z mapped to a–z, every other byte kept: header names, schemes and hosts are compared this
// way, whatever the process's locale.
std::string asciiLower(std::string_view text);

}  // namespace velquin
