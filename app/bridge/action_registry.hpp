#pragma once
#include <array>
#include <boost/asio/awaitable.hpp>
#include <functional>

#include "bridge/bridge_action.hpp"
#include "bridge/bridge_message.hpp"
#include "bridge/call_error.hpp"

namespace velquin {

class BridgeDispatcher;

// What a handler gets: the request object as the page sent it, for actions that read keys
// through it the parsed message, the dispatcher that took the call (the page's events) and the
// action's wire text (the label of its log lines). All outlive the handler's run. For `message`
// actions the payload and body have moved from `raw` into `message`: read them there.
struct ActionCall {
    const Json& raw;
    const BridgeMessage* message;  // null unless the action's input is `message`
    BridgeDispatcher& dispatcher;
    std::string_view action;
};

// Produces the action's BridgeResult, or the CallError that rejects the call. Logic thread.
using ActionHandler = std::function<boost::asio::awaitable<CallResult>(const ActionCall&)>;

// The handler of each action. An action whose handler has not been set answers the failure of
// its own kind with the text "Not implemented: " + wire text: a status map, an object of the
// action's kind, a bare failure value, or a rejected call where the action has no failure answer.
class ActionRegistry {
  public:
    ActionRegistry();
    void set(BridgeActionFromSdk action, ActionHandler handler);
    const ActionHandler& handlerOf(BridgeActionFromSdk action) const;
    bool implemented(BridgeActionFromSdk action) const;

  private:
    std::array<ActionHandler, bridgeActionCount> handlers_;
    std::array<bool, bridgeActionCount> implemented_{};
};

// The status map of a failure: {"success": false, "error": text}.
Json failureResult(std::string_view error);

}  // namespace velquin
