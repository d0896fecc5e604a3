#include "device/detail/key_value_file.hpp"

#include <charconv>
#include <fstream>

#include "core/ascii.hpp"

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
        const std::string_view content = trimmed(line);
        const auto equals = content.find('=');
        if (content.empty() || content.front() == '#' || equals == std::string_view::npos) continue;
        values[std::string(trimmed(content.substr(0, equals)))] =
            unquote(trimmed(content.substr(equals + 1)));
    }
    return values;
}

}  // namespace velquin::detail
