#include "actions/action_table.hpp"

#include <algorithm>
#include <string>

#include "actions/detail/action_row.hpp"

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
        case ActionGroup::shell:
            return shellRows();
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
        case ActionGroup::links:
            return linkRows();
    }
    return {};
}

ActionHandler bind(const ActionRow& row, const ActionServices& services) {
    if (row.failures == Failures::reject)
        return [&services, handler = row.handler](const ActionCall& call) { return handler(services, call); };
    return [&services, handler = row.handler, answer = row.failureAnswer](const ActionCall& call) -> Answer {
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
        co_return answer(call.action, failure);
    };
}

// What an action answers while its handler has not been built: the failure its own row gives
// (a bare value, an object of its kind or a status map).
Answer unbuiltAnswer(const ActionRow& row) {
    co_return row.failureAnswer(row.wireText, "Not implemented: " + std::string(row.wireText));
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
                    row.wireText, row.input, [&row](const ActionCall&) { return unbuiltAnswer(row); }, false);
        }
    }
}

}  // namespace velquin
