/*
 * Works out which stored record a message means, from its path or else from its separate fields.
 */
#include "actions/record_address.hpp"

namespace velquin {

std::optional<RecordAddress> resolveRecordAddress(const BridgeMessage& message) {
    // A path that is not empty settles the matter: if it is malformed, the other fields are not
    // tried.
    if (message.path && !message.path->empty()) {
        // Only the first slash splits, so "a/b/c" gives directory "a" and rest "b/c".
        const auto slash = message.path->find('/');
        if (slash == std::string::npos) return std::nullopt;
        const auto ns = namespaceOfDirectory(std::string_view(*message.path).substr(0, slash));
        std::string rest = message.path->substr(slash + 1);
        if (!ns || rest.empty()) return std::nullopt;
        return RecordAddress{*ns, std::move(rest)};
    }
    if (!message.ns || !message.key) return std::nullopt;
    const auto ns = namespaceOfDirectory(*message.ns);
    if (!ns) return std::nullopt;
    // Project "p1" with key "k" gives "p1/k".
    if (*ns == StorageNamespace::projects) {
        if (!message.projectId) return std::nullopt;
        return RecordAddress{StorageNamespace::projects, *message.projectId + "/" + *message.key};
    }
    return RecordAddress{*ns, *message.key};
}

}  // namespace velquin
