#include "bridge/action_registry.hpp"

#include "log/component_logger.hpp"

namespace velquin {

namespace {

using Action = BridgeActionFromSdk;

// What an action answers while its handler has not been built: the failure its own rules give,
// in the shape the page expects of that action (a bare value, an object of its kind or a status
// map), never a status map in place of a bare value.
boost::asio::awaitable<CallResult> unbuiltAnswer(Action action) {
    static const ComponentLogger bridge("Bridge");
    const std::string wire(infoOf(action).wireText);
    const std::string failure = "Not implemented: " + wire;
    switch (action) {
        case Action::iapCheckAvailable:
            bridge.error("[IAP] IAP_CHECK_AVAILABLE error", failure);
            co_return Json{{"available", false}, {"error", failure}};
        case Action::iapBuyProduct:
            bridge.error("[IAP] BUY_PRODUCT exception: " + failure);
            co_return Json{{"status", "FAILED"}, {"error", failure}};
        case Action::requestInAppReview:
            co_return Json{{"success", false}, {"available", false}};
        default:
            bridge.error(wire, failure);
            co_return failureResult(failure);
    }
}

}  // namespace

Json failureResult(std::string_view error) {
    Json result = Json::object();
    result["success"] = false;
    result["error"] = error;
    return result;
}

ActionRegistry::ActionRegistry() {
    for (const auto& row : bridgeActions())
        handlers_[static_cast<std::size_t>(row.action)] = [action = row.action](const ActionCall&) {
            return unbuiltAnswer(action);
        };
}

void ActionRegistry::set(BridgeActionFromSdk action, ActionHandler handler) {
    handlers_[static_cast<std::size_t>(action)] = std::move(handler);
    implemented_[static_cast<std::size_t>(action)] = true;
}

const ActionHandler& ActionRegistry::handlerOf(BridgeActionFromSdk action) const {
    return handlers_[static_cast<std::size_t>(action)];
}

bool ActionRegistry::implemented(BridgeActionFromSdk action) const {
    return implemented_[static_cast<std::size_t>(action)];
}

}  // namespace velquin
