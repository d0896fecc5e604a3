#include "actions/detail/action_row.hpp"
#include "actions/record_address.hpp"
#include "bridge/payload.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin::actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);

// READ for one message: the record, or null when there is none or it cannot be read.
Json readOne(LocalStorageService& storage, const BridgeMessage& message, std::string_view failureLabel) {
    const auto address = resolveRecordAddress(message);
    if (!address) return nullptr;
    auto record = storage.readRecord(address->ns, address->key);
    if (!record) {
        bridgeLog.error(std::string(failureLabel), record.error().text);
        return nullptr;
    }
    return record->value_or(Json());
}

// One item of BATCH_READ as a READ message; the item must be an object of text keys.
std::expected<BridgeMessage, CallError> batchItem(const Json& item) {
    if (!item.is_object()) return failCall("item is " + describeJsonType(item) + ", not an object");
    Json message = Json::object();
    message["action"] = "READ";
    for (const char* key : {"namespace", "projectId", "key", "path"})
        if (auto it = item.find(key); it != item.end()) message[key] = *it;
    return BridgeMessage::from(message);
}

// SAVE and DELETE answer nothing, whatever happened: their failures are only logged.
Json loggedNothing(std::string_view action, std::string_view failure) {
    bridgeLog.error(std::string(action), failure);
    return nullptr;
}

Answer save(const ActionServices& services, const ActionCall& call) {
    LocalStorageService& storage = *services.storage;
    const BridgeMessage& m = *call.message;
    const auto address = resolveRecordAddress(m);
    if (!address) co_return nullptr;
    static const Json absent;
    if (auto written =
            storage.writeRecord(address->ns, address->key, m.payload ? *m.payload : absent, m.etag);
        !written) {
        // The page must learn that its data is not on disk; the old record is still there.
        bridgeLog.error("SAVE", written.error().text);
        co_return rejectCall(std::move(written.error().text));
    } else if (address->ns == StorageNamespace::global &&
               address->key == LocalStorageService::downloadRootKey) {
        storage.loadDownloadRoot();
    }
    co_return nullptr;
}

Answer read(const ActionServices& services, const ActionCall& call) {
    co_return readOne(*services.storage, *call.message, "READ");
}

Answer deleteRecord(const ActionServices& services, const ActionCall& call) {
    const auto address = resolveRecordAddress(*call.message);
    if (!address) co_return nullptr;
    if (auto deleted = services.storage->deleteRecord(address->ns, address->key); !deleted)
        bridgeLog.error("DELETE", deleted.error().text);
    co_return nullptr;
}

Answer list(const ActionServices& services, const ActionCall& call) {
    Json names = Json::array();
    const auto address = resolveRecordAddress(*call.message);
    if (!address) co_return names;
    auto listed = services.storage->listKeys(address->ns, address->key);
    if (!listed) {
        bridgeLog.error("LIST", listed.error().text);
        co_return names;
    }
    for (auto& name : *listed) names.push_back(std::move(name));
    co_return names;
}

Answer batchRead(const ActionServices& services, const ActionCall& call) {
    Json results = Json::array();
    const auto it = call.raw.find("reads");
    if (it == call.raw.end() || it->is_null()) co_return results;
    if (!it->is_array())
        co_return rejectCall("BATCH_READ: \"reads\" must be a list, not " + describeJsonType(*it));
    for (const Json& item : *it) {
        auto message = batchItem(item);
        if (!message) {
            bridgeLog.error("BATCH_READ item", message.error().text);
            results.push_back(nullptr);
            continue;
        }
        results.push_back(readOne(*services.storage, *message, "BATCH_READ item"));
    }
    co_return results;
}

Answer clearProject(const ActionServices& services, const ActionCall& call) {
    const auto& payload = call.message->payload;
    if (payload && !payload->is_string())
        co_return loggedFailure(call.action, "payload must be a text, not " + describeJsonType(*payload));
    const std::string projectId = payload ? payload->get<std::string>() : "";
    if (projectId.empty()) co_return failureResult("Missing projectId");
    auto cleared = services.storage->clearProject(projectId);
    if (!cleared) co_return loggedFailure(call.action, cleared.error().text);
    if (!*cleared) co_return failureResult("Missing projectId");
    bridgeLog.info("CLEAR_PROJECT: wiped all data for project=" + projectId);
    co_return successResult();
}

}  // namespace

// The records are addressed by the message's own keys (see record_address.hpp).
std::span<const ActionRow> storageRows() {
    static constexpr ActionRow rows[] = {
        {"SAVE", ActionInput::message, save, Failures::reject, loggedNothing},
        {"READ", ActionInput::message, read, Failures::reject},
        {"DELETE", ActionInput::message, deleteRecord, Failures::reject, loggedNothing},
        {"LIST", ActionInput::message, list, Failures::reject},
        {"BATCH_READ", ActionInput::raw, batchRead, Failures::reject},
        {"CLEAR_PROJECT", ActionInput::message, clearProject, Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
