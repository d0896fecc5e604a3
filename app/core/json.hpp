#pragma once
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velquin {

// Objects keep their keys in insertion order: record files, results and the page's own data
// are written in the order they were given.
using Json = nlohmann::ordered_json;

// The value of `key`, or null when the object lacks it or holds JSON null there: the page's
// messages count null as absent.
const Json* presentValue(const Json& object, const char* key);

// "a text", "a number", "a list", ... for error texts.
std::string describeJsonType(const Json& value);

// Copies, comparisons and dumps of a value recurse once per level of nesting, so a text from
// outside (a page, a script, a server) that nests deeper than this is refused before it is built.
inline constexpr std::size_t maxJsonDepth = 512;

inline constexpr std::string_view jsonTooDeepError = "JSON nested deeper than 512 levels";

// Why text from outside is not a JSON value; `text` is what callers show or log.
struct JsonError {
    enum class Kind { syntax, tooDeep };
    Kind kind;
    std::string text;
};

// Parses JSON text from outside; fails with the parser's description, or with jsonTooDeepError
// for text that nests deeper than maxJsonDepth.
std::expected<Json, JsonError> parseJson(std::string_view text);

}  // namespace velquin
