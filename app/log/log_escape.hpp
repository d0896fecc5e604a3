#pragma once
#include <string>
#include <string_view>

namespace velquin {

// Text as it may stand inside one log line: line feeds, carriage returns and tabs become "\n",
// "\r" and "\t", other control characters (C0, DEL, C1) and the Unicode line and paragraph
// separators "\xHH" or "\uHHHH", and bytes that are not UTF-8 "\xHH". So no text can end a line
// and start one that looks like ours, and a part stays valid UTF-8 (its cipher rejects anything
// else when reading back). Backslashes stay as they are: the escapes are for reading, and
// doubling every backslash would garble the paths and JSON texts that lines quote.
//
// Every line builder of log_format.hpp passes what it quotes through this; a stack trace keeps
// one frame a line, each indented by four blanks, so that it can never pass for a line of its own.
std::string escapeLogText(std::string_view text);

}  // namespace velquin
