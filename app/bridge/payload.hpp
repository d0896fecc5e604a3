#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "bridge/action_registry.hpp"

namespace velquin {

// Reading a handler's payload. `Strict` reads reject the page's call on a wrong JSON type
// (BridgeCallError); the others throw PayloadError, which the handler answers as its failure.
struct PayloadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Check { strict, lenient };

// The payload as an object; absent counts as an empty object.
Json payloadObject(const ActionCall& call, std::string_view action, Check check);
// The payload itself as a text; absent counts as empty.
std::string payloadText(const ActionCall& call, std::string_view action, Check check);

std::optional<std::string> textOf(const Json& object, const char* key, std::string_view action, Check check);
std::optional<bool> boolOf(const Json& object, const char* key, std::string_view action, Check check);
std::optional<Json> objectOf(const Json& object, const char* key, std::string_view action, Check check);

// {"success": true} with further keys to be added.
Json successResult();

// The failure answer of a status-map action: logs "<action>: <failure>" under "Bridge" and
// answers {"success": false, "error": failure}.
Json loggedFailure(std::string_view action, std::string_view failure);

}  // namespace velquin
