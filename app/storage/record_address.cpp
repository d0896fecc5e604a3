/*
 * Works out which namespace and key a bridge message means. A non-empty path takes precedence:
 * when it is malformed the result is nullopt, with no fallback to ns and key. Without a path, a
 * project record gets its project id put before the key.
 */
#include "storage/record_address.hpp"

#include "bridge/bridge_namespace.hpp"

namespace velquin {

std::optional<RecordAddress> resolveRecordAddress(const BridgeMessage& message) {
    if (message.path && !message.path->empty()) {
        const auto slash = message.path->find('/');
        if (slash == std::string::npos) return std::nullopt;
        const auto ns = parseBridgeNamespace(std::string_view(*message.path).substr(0, slash));
        // Only the first slash separates the namespace, so the key keeps its own slashes: "x/a/b"
        // leaves "a/b".
        std::string rest = message.path->substr(slash + 1);
        if (!ns || rest.empty()) return std::nullopt;
        return RecordAddress{toStorageNamespace(*ns), std::move(rest)};
    }
    if (!message.ns || !message.key) return std::nullopt;
    const auto ns = parseBridgeNamespace(*message.ns);
    if (!ns) return std::nullopt;
    if (*ns == BridgeNamespace::projects) {
        if (!message.projectId) return std::nullopt;
        return RecordAddress{StorageNamespace::projects, *message.projectId + "/" + *message.key};
    }
    return RecordAddress{toStorageNamespace(*ns), *message.key};
}

}  // namespace velquin
