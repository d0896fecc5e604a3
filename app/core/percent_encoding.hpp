#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// The value of one hexadecimal digit, either case; -1 for anything else.
int hexDigitValue(char c);

// Percent-decoding of a URI component. Strict: a "%" without two hex digits throws
// std::invalid_argument; lenient: it stays as written. With `plusIsSpace` (query strings of
// forms) "+" becomes a space; otherwise it stays "+".
std::string percentDecode(std::string_view text, bool strict, bool plusIsSpace = false);

// The name=value pairs of a URL's query, decoded as forms write them, in order; empty pairs are
// skipped. Throws std::invalid_argument for a "%" without two hex digits.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// A name or value of a URL's query as forms write it: unreserved characters stay, a space
// becomes "+" (or "%20" without `spaceAsPlus`), every other byte "%XX".
std::string queryEncode(std::string_view text, bool spaceAsPlus = true);

}  // namespace velquin
