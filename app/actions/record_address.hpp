#pragma once
#include <optional>
#include <string>

#include "bridge/bridge_message.hpp"
#include "storage/storage_namespace.hpp"

namespace velquin {

// Where a record lives: a namespace and a "/"-separated key.
struct RecordAddress {
    StorageNamespace ns;
    std::string key;
    bool operator==(const RecordAddress&) const = default;
};

// The address a message names by "path" ("projects/p1/k") or by "namespace", "projectId" and
// "key"; nullopt when it names none.
std::optional<RecordAddress> resolveRecordAddress(const BridgeMessage& message);

}  // namespace velquin
