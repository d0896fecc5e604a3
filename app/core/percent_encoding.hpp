#pragma once
#include <string>
#include <string_view>

namespace velquin {

// The value of one hexadecimal digit, either case; -1 for anything else.
int hexDigitValue(char c);

// Percent-decoding of a URI component. Strict: a "%" without two hex digits throws
// std::invalid_argument; lenient: it stays as written. With `plusIsSpace` (query strings of
// forms) "+" becomes a space; otherwise it stays "+".
std::string percentDecode(std::string_view text, bool strict, bool plusIsSpace = false);

// A name or value of a URL's query as forms write it: unreserved characters stay, a space
// becomes "+", every other byte "%XX".
std::string queryEncode(std::string_view text);

}  // namespace velquin
