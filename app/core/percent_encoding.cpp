/*
 * Turns URI text into raw bytes and back. One private decoder serves both public ones, which
 * differ only in what a malformed escape does: it stays as written, or it fails the whole call.
 * The query parser cuts at the separators first and decodes each piece afterwards, so an encoded
 * "&" or "=" stays inside its name or value.
 */
#include "core/percent_encoding.hpp"

#include <algorithm>
#include <cctype>

namespace velquin {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

std::optional<std::string> decode(std::string_view text, bool strict, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            // "%41" pushes 4 * 16 + 1 = 65, "A". The result is not scanned again, so "%2541" gives
            // "%41".
            out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else if (c == '%' && strict) {
            return std::nullopt;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    // Without `strict`, decode has no path to nullopt, so there is a value to dereference.
    return *decode(text, false, plusIsSpace);
}

std::optional<std::string> strictPercentDecode(std::string_view text, bool plusIsSpace) {
    return decode(text, true, plusIsSpace);
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t start = 0; start < query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        // Steps over the "&"; after the last pair this is size + 1, which ends the loop.
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        // Only the first "=" splits: "a=b=c" gives a and "b=c". Without one, eq is npos and substr
        // takes the whole pair as the name.
        auto name = strictPercentDecode(pair.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                  : strictPercentDecode(pair.substr(eq + 1), true);
        if (!name || !value) return std::nullopt;
        pairs.emplace_back(std::move(*name), std::move(*value));
    }
    return pairs;
}

std::string queryEncode(std::string_view text, bool spaceAsPlus) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can have; the
        // shift below needs the unsigned byte too.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

}  // namespace velquin
