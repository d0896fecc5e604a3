#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// The value of one hexadecimal digit, either case; -1 for anything else.
int hexDigitValue(char c);

// What a strict decoding that failed reports.
inline constexpr std::string_view illegalPercentEncoding = "Illegal percent encoding in URI";

// Percent-decoding of a URI component; a "%" without two hex digits stays as written. With
// `plusIsSpace` (query strings of forms) "+" becomes a space; otherwise it stays "+".
std::string percentDecode(std::string_view text, bool plusIsSpace = false);
// The same, but nullopt for a "%" without two hex digits (illegalPercentEncoding).
std::optional<std::string> strictPercentDecode(std::string_view text, bool plusIsSpace = false);

// The name=value pairs of a URL's query, decoded as forms write them, in order; empty pairs are
// skipped. nullopt for a "%" without two hex digits (illegalPercentEncoding).
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query);

// A name or value of a URL's query as forms write it: unreserved characters stay, a space
// becomes "+" (or "%20" without `spaceAsPlus`), every other byte "%XX".
std::string queryEncode(std::string_view text, bool spaceAsPlus = true);

}  // namespace velquin
