#pragma once
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/call_error.hpp"
#include "core/json.hpp"

namespace velquin {

// A request from the page, parsed; immutable once built. JSON null counts as absent.
struct BridgeMessage {
    std::string action;
    std::optional<std::string> ns;  // "namespace"
    std::optional<std::string> projectId;
    std::optional<std::string> key;
    std::optional<Json> payload;
    std::optional<std::string> requestId;
    std::optional<std::string> path;
    std::optional<std::string> etag;
    std::optional<std::string> reason;
    std::optional<std::string> error;
    std::optional<std::string> url;
    std::optional<std::string> method;
    std::optional<std::vector<std::pair<std::string, std::string>>> headers;
    std::optional<Json> body;

    // Rejects the call with a description when a key that must hold a text (or headers of
    // texts) holds another JSON type.
    static std::expected<BridgeMessage, CallError> from(const Json& message);
    // The same, with "payload" and "body" moved out of `message` (a large payload is not copied).
    static std::expected<BridgeMessage, CallError> from(Json&& message);

  private:
    // Every field but payload and body.
    static std::expected<BridgeMessage, CallError> keysOf(const Json& message);

  public:
    // "BridgeMessage(action: READ, namespace: projects, projectId: p1, key: k, requestId: null)"
    std::string toString() const;
    // The keys that are present, in field order.
    Json toJson() const;
};

}  // namespace velquin
