#pragma once
#include <expected>
#include <functional>
#include <string_view>

#include "core/json.hpp"

namespace velquin {

// Characters of a JSON text read one at a time, for text that is never held whole (a large line
// of a stream). next() answers std::char_traits<char>::eof() at the end of the text.
class JsonCharSource {
  public:
    virtual ~JsonCharSource() = default;
    virtual int next() = 0;
};

// parseJson for a text read from `source`; the value must be followed by nothing but white space.
// Same values and error kinds; the text of a syntax error says only where it was found.
std::expected<Json, JsonError> parseJson(JsonCharSource& source);

// Writes the compact JSON text of `value` (the text of dump()) in pieces of about 64 KiB to
// `sink`, never holding the whole text. Throws what dump() throws (text that is not UTF-8).
void dumpJson(const Json& value, const std::function<void(std::string_view)>& sink);

}  // namespace velquin
