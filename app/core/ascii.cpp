/*
 * Lowercases into a new string, but trims to a view into the caller's buffer.
 */
#include "core/ascii.hpp"

namespace velquin {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text, std::string_view space) {
    const auto first = text.find_first_not_of(space);
    // Empty or all-space text ends here, since substr would throw at npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace velquin
