#include "bridge/action_registry.hpp"

namespace velquin {

Json failureResult(std::string_view error) {
    Json result = Json::object();
    result["success"] = false;
    result["error"] = error;
    return result;
}

ActionRegistry::ActionRegistry() {
    for (const auto& row : bridgeActions()) {
        handlers_[static_cast<std::size_t>(row.action)] =
            [text = std::string("Not implemented: ") + std::string(row.wireText)](
                const ActionCall&) -> boost::asio::awaitable<Json> { co_return failureResult(text); };
    }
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
