#include "bridge/payload.hpp"

#include "log/component_logger.hpp"

namespace velquin {

namespace {

[[noreturn]] void wrongType(std::string_view action, std::string_view what, const Json& value,
                            std::string_view want, Check check) {
    const std::string text = std::string(action) + ": " + std::string(what) + " must be " +
                             std::string(want) + ", not " + describeJsonType(value);
    if (check == Check::strict) throw BridgeCallError(text);
    throw PayloadError(text);
}

}  // namespace

Json payloadObject(const ActionCall& call, std::string_view action, Check check) {
    const auto& payload = call.message->payload;
    if (!payload) return Json::object();
    if (!payload->is_object()) wrongType(action, "payload", *payload, "an object", check);
    return *payload;
}

std::string payloadText(const ActionCall& call, std::string_view action, Check check) {
    const auto& payload = call.message->payload;
    if (!payload) return {};
    if (!payload->is_string()) wrongType(action, "payload", *payload, "a text", check);
    return payload->get<std::string>();
}

std::optional<std::string> textOf(const Json& object, const char* key, std::string_view action, Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) wrongType(action, std::string("\"") + key + "\"", *value, "a text", check);
    return value->get<std::string>();
}

std::optional<bool> boolOf(const Json& object, const char* key, std::string_view action, Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) wrongType(action, std::string("\"") + key + "\"", *value, "a boolean", check);
    return value->get<bool>();
}

std::optional<Json> objectOf(const Json& object, const char* key, std::string_view action, Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_object()) wrongType(action, std::string("\"") + key + "\"", *value, "an object", check);
    return *value;
}

Json loggedFailure(std::string_view action, std::string_view failure) {
    static const ComponentLogger bridgeLog("Bridge");
    bridgeLog.error(std::string(action), failure);
    return failureResult(failure);
}

Json successResult() {
    Json result = Json::object();
    result["success"] = true;
    return result;
}

}  // namespace velquin
