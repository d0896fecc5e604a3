/*
 * Parses KEY=value text into a map. Each line is trimmed and split at its first '=', both halves
 * are trimmed again, and the value then loses its quotes. The trimming and number parsing are also
 * usable by themselves.
 */
#include "device/detail/key_value_file.hpp"

#include <charconv>
#include <fstream>

namespace velquin::detail {

namespace {

// Shell-style quoting as os-release(5) allows it: one pair of quotes, backslash escapes inside
// double quotes.
std::string unquote(std::string_view value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Inside double quotes the backslash is dropped and the next character taken literally; a
        // backslash that comes last has nothing to escape and is kept.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12kHz" yields 12 with the end
    // short of the text and is refused, as is a number beyond 64 bits.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::map<std::string, std::string> readKeyValueFile(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const std::string trimmed = trim(line);
        const auto equals = trimmed.find('=');
        if (trimmed.empty() || trimmed.front() == '#' || equals == std::string::npos) continue;
        // A repeated key keeps its last value, and "A=b=c" gives A the value "b=c".
        values[trim(std::string_view(trimmed).substr(0, equals))] =
            unquote(trim(std::string_view(trimmed).substr(equals + 1)));
    }
    return values;
}

}  // namespace velquin::detail
