#pragma once
#include <string>
#include <string_view>

namespace velquin {

// True for well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD, as a
// terminal shows output that is not UTF-8.
std::string lossyUtf8(std::string_view bytes);

// The length of the well-formed sequence that starts at byte `at` (1 to 4), 0 when none does.
int utf8SequenceLength(std::string_view bytes, std::size_t at);

}  // namespace velquin
