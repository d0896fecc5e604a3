/*
 * Turns a page's JSON request into a typed message and back into JSON or a short log text. Both
 * ways of building share one pass that checks the text keys and headers and stops at the first
 * wrong type. Payload and body are added after that pass, copied or moved according to the
 * overload, and may hold any JSON type.
 */
#include "bridge/bridge_message.hpp"

namespace velquin {

namespace {

// An empty text counts as present, so absent and "" stay distinct in the result.
std::expected<std::optional<std::string>, CallError> textKey(const Json& object, const char* key) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) return std::optional<std::string>{};
    if (!value->is_string())
        return rejectCall(std::string("Invalid message: \"") + key + "\" must be a text, not " +
                          describeJsonType(*value));
    return value->get<std::string>();
}

}  // namespace

std::expected<BridgeMessage, CallError> BridgeMessage::from(const Json& message) {
    auto m = keysOf(message);
    if (!m) return m;
    if (const Json* payload = presentValue(message, "payload")) m->payload = *payload;
    if (const Json* body = presentValue(message, "body")) m->body = *body;
    return m;
}

// The caller's object keeps its other keys, but a moved payload or body is left there as null and
// later reads as absent.
std::expected<BridgeMessage, CallError> BridgeMessage::from(Json&& message) {
    auto m = keysOf(message);
    if (!m) return m;
    // The presence test comes first because indexing a missing key on a mutable object would
    // insert it.
    if (presentValue(message, "payload") != nullptr) m->payload = std::move(message["payload"]);
    if (presentValue(message, "body") != nullptr) m->body = std::move(message["body"]);
    return m;
}

std::expected<BridgeMessage, CallError> BridgeMessage::keysOf(const Json& message) {
    BridgeMessage m;
    if (!message.is_object())
        return rejectCall("Invalid message: not an object but " + describeJsonType(message));
    auto action = textKey(message, "action");
    if (!action) return std::unexpected(action.error());
    // A missing action is not an error here; it becomes an empty text for the caller to judge.
    m.action = action->value_or("");
    struct TextField {
        const char* key;
        std::optional<std::string> BridgeMessage::*field;
    };
    // Row order decides which mistake is reported: if projectId and url are both numbers, the page
    // hears about projectId. A new text field needs a row here and a matching line in toJson.
    static constexpr TextField textFields[] = {
        {"namespace", &BridgeMessage::ns},  {"projectId", &BridgeMessage::projectId},
        {"key", &BridgeMessage::key},       {"requestId", &BridgeMessage::requestId},
        {"path", &BridgeMessage::path},     {"etag", &BridgeMessage::etag},
        {"reason", &BridgeMessage::reason}, {"error", &BridgeMessage::error},
        {"url", &BridgeMessage::url},       {"method", &BridgeMessage::method}};
    for (const auto& [key, field] : textFields) {
        auto value = textKey(message, key);
        if (!value) return std::unexpected(value.error());
        m.*field = std::move(*value);
    }
    if (const Json* headers = presentValue(message, "headers")) {
        if (!headers->is_object())
            return rejectCall("Invalid message: \"headers\" must be an object, not " +
                              describeJsonType(*headers));
        // Created before the loop so that an empty headers object gives an empty list, distinct
        // from no headers, and toJson writes it back as {}.
        m.headers.emplace();
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return rejectCall("Invalid message: header \"" + name + "\" must be a text, not " +
                                  describeJsonType(value));
            m.headers->emplace_back(name, value.get<std::string>());
        }
    }
    return m;
}

// Leaves out payload, body and headers, so their contents do not reach a log through this text.
std::string BridgeMessage::toString() const {
    auto show = [](const std::optional<std::string>& v) { return v ? *v : std::string("null"); };
    return "BridgeMessage(action: " + action + ", namespace: " + show(ns) +
           ", projectId: " + show(projectId) + ", key: " + show(key) + ", requestId: " + show(requestId) +
           ")";
}

// Action is written even when empty; absent fields are skipped instead of written as null.
Json BridgeMessage::toJson() const {
    Json out = Json::object();
    out["action"] = action;
    auto put = [&out](const char* key, const auto& field) {
        if (field) out[key] = *field;
    };
    put("namespace", ns);
    put("projectId", projectId);
    put("key", key);
    put("payload", payload);
    put("requestId", requestId);
    put("path", path);
    put("etag", etag);
    put("reason", reason);
    put("error", error);
    put("url", url);
    put("method", method);
    if (headers) {
        Json h = Json::object();
        // Assigning by name means that if the list holds a name twice, the last value wins.
        for (const auto& [name, value] : *headers) h[name] = value;
        out["headers"] = std::move(h);
    }
    put("body", body);
    return out;
}

}  // namespace velquin
