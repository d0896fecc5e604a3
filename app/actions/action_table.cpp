#include "actions/action_table.hpp"

#include <algorithm>
#include <string>

#include "actions/detail/action_row.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace {

using namespace actions;

std::span<const ActionRow> rowsOf(ActionGroup group) {
    switch (group) {
        case ActionGroup::storage:
            return storageRows();
        case ActionGroup::streams:
            return streamRows();
        case ActionGroup::files:
            return fileRows();
        case ActionGroup::paths:
            return pathRows();
        case ActionGroup::relay:
            return relayRows();
        case ActionGroup::systemUi:
            return systemUiRows();
        case ActionGroup::device:
            return deviceRows();
        case ActionGroup::system:
            return systemRows();
        case ActionGroup::purchases:
            return purchaseRows();
        case ActionGroup::notifications:
            return notificationRows();
        case ActionGroup::push:
            return pushRows();
    }
    return {};
}

ActionHandler bind(const ActionRow& row, const ActionServices& services) {
    if (row.failures == Failures::reject)
        return [&services, handler = row.handler](const ActionCall& call) { return handler(services, call); };
    return [&services, handler = row.handler](const ActionCall& call) -> Answer {
        std::string failure;
        // These actions answer what a library throws in them (a file-system call, the worker)
        // with their failure map too, like their own failures.
        try {
            auto result = co_await handler(services, call);
            if (result || result.error().kind == CallError::Kind::rejected) co_return result;
            failure = std::move(result.error().text);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        co_return loggedFailure(call.action, failure);
    };
}

// What an action answers while its handler has not been built: the failure its own rules give,
// in the shape the page expects of that action (a bare value, an object of its kind or a status
// map), never a status map in place of a bare value.
Answer unbuiltAnswer(std::string_view wire) {
    static const ComponentLogger bridge(logName::bridge);
    const std::string failure = "Not implemented: " + std::string(wire);
    if (wire == "IAP_CHECK_AVAILABLE") {
        bridge.error("[IAP] IAP_CHECK_AVAILABLE error", failure);
        co_return Json{{"available", false}, {"error", failure}};
    }
    if (wire == "IAP_BUY_PRODUCT") {
        bridge.error("[IAP] BUY_PRODUCT exception: " + failure);
        co_return Json{{"status", "FAILED"}, {"error", failure}};
    }
    if (wire == "REQUEST_IN_APP_REVIEW") co_return Json{{"success", false}, {"available", false}};
    bridge.error(std::string(wire), failure);
    // SAVE and DELETE answer nothing, whatever happened.
    if (wire == "SAVE" || wire == "DELETE") co_return Json();
    co_return failureResult(failure);
}

}  // namespace

void registerActions(ActionRegistry& registry, const ActionServices& services,
                     std::span<const ActionGroup> groups) {
    for (const ActionGroup group : allActionGroups) {
        const bool built = std::ranges::find(groups, group) != groups.end();
        for (const ActionRow& row : rowsOf(group)) {
            if (built)
                registry.set(row.wireText, row.input, bind(row, services));
            else if (registry.find(row.wireText) == nullptr)
                registry.set(
                    row.wireText, row.input,
                    [wire = row.wireText](const ActionCall&) { return unbuiltAnswer(wire); }, false);
        }
    }
}

}  // namespace velquin
