#include "bridge/payload.hpp"

#include "core/typed_channel.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace {

// The one text of a wrongly typed value: "<ACTION>: payload must be <want>, not <type>" for the
// payload itself (`key` null), "<ACTION>: "<key>" must be ..." for one of its keys.
std::unexpected<CallError> wrongType(std::string_view action, const char* key, const Json& value,
                                     std::string_view want, Check check) {
    std::string text = std::string(action);
    text += key == nullptr ? std::string(": payload must be ") : ": \"" + std::string(key) + "\" must be ";
    text += std::string(want) + ", not " + describeJsonType(value);
    return check == Check::strict ? rejectCall(std::move(text)) : failCall(std::move(text));
}

// A key read into its type as the typed channel reads a message's members (one conversion for
// both); absent is none, another type the CallError of `check`.
template <class T>
PayloadRead<std::optional<T>> typedOf(const Json& object, const char* key, std::string_view action,
                                      Check check, std::string_view want) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::optional<T>();
    T read{};
    if (!wire::fromWire(*value, read)) return wrongType(action, key, *value, want, check);
    return read;
}

}  // namespace

const Json* payloadOf(const ActionCall& call) {
    if (call.message == nullptr) return presentValue(call.raw, "payload");
    return call.message->payload ? &*call.message->payload : nullptr;
}

PayloadRead<std::reference_wrapper<const Json>> payloadObject(const ActionCall& call, std::string_view action,
                                                              Check check) {
    static const Json empty = Json::object();
    const Json* payload = payloadOf(call);
    if (payload == nullptr) return std::cref(empty);
    if (!payload->is_object()) return wrongType(action, nullptr, *payload, "an object", check);
    return std::cref(*payload);
}

PayloadRead<std::string> payloadText(const ActionCall& call, std::string_view action, Check check) {
    const Json* payload = payloadOf(call);
    if (payload == nullptr) return std::string();
    if (!payload->is_string()) return wrongType(action, nullptr, *payload, "a text", check);
    return payload->get<std::string>();
}

PayloadRead<std::optional<std::string>> textOf(const Json& object, const char* key, std::string_view action,
                                               Check check) {
    return typedOf<std::string>(object, key, action, check, "a text");
}

PayloadRead<const std::string*> textIn(const Json& object, const char* key, std::string_view action,
                                       Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return nullptr;
    if (!value->is_string()) return wrongType(action, key, *value, "a text", check);
    return &value->get_ref<const std::string&>();
}

PayloadRead<std::optional<bool>> boolOf(const Json& object, const char* key, std::string_view action,
                                        Check check) {
    return typedOf<bool>(object, key, action, check, "a boolean");
}

PayloadRead<std::optional<Json>> objectOf(const Json& object, const char* key, std::string_view action,
                                          Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::optional<Json>();
    if (!value->is_object()) return wrongType(action, key, *value, "an object", check);
    return *value;
}

PayloadRead<std::optional<std::int64_t>> integerOf(const Json& object, const char* key,
                                                   std::string_view action, Check check) {
    return typedOf<std::int64_t>(object, key, action, check, "an integer");
}

PayloadRead<const Json*> numberIn(const Json& object, const char* key, std::string_view action, Check check) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return nullptr;
    if (!value->is_number()) return wrongType(action, key, *value, "a number", check);
    return value;
}

PayloadRead<const Json*> valueIn(const Json& object, const char* key, std::string_view, Check) {
    return presentValue(object, key);
}

PayloadRead<std::vector<std::string>> textListOf(const Json& object, const char* key, std::string_view action,
                                                 Check check) {
    std::vector<std::string> texts;
    const Json* value = presentValue(object, key);
    if (value == nullptr) return texts;
    if (!wire::fromWire(*value, texts)) {
        std::string text = std::string(action) + ": \"" + key + "\" must be a list of texts";
        return check == Check::strict ? rejectCall(std::move(text)) : failCall(std::move(text));
    }
    return texts;
}

Json loggedFailure(std::string_view action, std::string_view failure) {
    static const ComponentLogger bridgeLog(logName::bridge);
    bridgeLog.error(std::string(action), failure);
    return failureResult(failure);
}

Json successResult() {
    Json result = Json::object();
    result["success"] = true;
    return result;
}

}  // namespace velquin
