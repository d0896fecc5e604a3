#include "core/json.hpp"

namespace velquin {

const Json* presentValue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string describeJsonType(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::binary:
            return "binary data";
        case Json::value_t::discarded:
            return "nothing";
        default:
            return "a number";
    }
}

namespace {

// The deepest nesting of brackets outside strings, counted without building anything; stops
// counting once past `limit`. Text that is not JSON gives some depth; the parser refuses it later.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::expected<Json, JsonError> parseJson(std::string_view text) {
    if (nestingDepth(text, maxJsonDepth) > maxJsonDepth)
        return std::unexpected(JsonError{JsonError::Kind::tooDeep, std::string(jsonTooDeepError)});
    // The parser reports by exception only; it stops here.
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return std::unexpected(JsonError{JsonError::Kind::syntax, e.what()});
    }
}

}  // namespace velquin
