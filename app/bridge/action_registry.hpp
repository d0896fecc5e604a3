#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/bridge_message.hpp"
#include "bridge/call_error.hpp"

namespace velquin {

class BridgeDispatcher;

// What the dispatcher hands an action's handler.
enum class ActionInput {
    lifecycle,  // the call answers null at once; the handler runs after it with the parsed
                // message, and its failures are logged, never answered
    message,    // a BridgeMessage built from the request (wrongly typed keys reject the call)
    raw,        // the request object itself
    none,       // nothing
};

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

// The handlers of the actions, by wire text (an exact, case-sensitive match). A wire text
// the registry does not hold is no action: the dispatcher logs it as unknown.
class ActionRegistry {
  public:
    struct Entry {
        std::string_view wireText;  // a literal of the action table: it outlives the registry
        ActionInput input;
        ActionHandler handler;
        bool implemented;  // false: the handler answers "Not implemented: <wire text>"
    };

    // Adds an action, or replaces the entry of one already there.
    void set(std::string_view wireText, ActionInput input, ActionHandler handler, bool implemented = true);
    // Null when the wire text names no action of the registry.
    const Entry* find(std::string_view wireText) const;
    std::span<const Entry> entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// The status map of a failure: {"success": false, "error": text}.
Json failureResult(std::string_view error);

}  // namespace velquin
