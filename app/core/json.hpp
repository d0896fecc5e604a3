#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace velquin {

// Objects keep their keys in insertion order: record files, results and the page's own data
// are written in the order they were given.
using Json = nlohmann::ordered_json;

// "a text", "a number", "a list", ... for error texts.
std::string describeJsonType(const Json& value);

}  // namespace velquin
