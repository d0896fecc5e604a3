#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace velquin {

// Objects keep their keys in insertion order: record files, results and the page's own data
// are written in the order they were given.
using Json = nlohmann::ordered_json;

// The value of `key`, or null when the object lacks it or holds JSON null there: the page's
// messages count null as absent.
const Json* presentValue(const Json& object, const char* key);

// "a text", "a number", "a list", ... for error texts.
std::string describeJsonType(const Json& value);

}  // namespace velquin
