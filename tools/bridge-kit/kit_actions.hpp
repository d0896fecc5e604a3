#pragma once
#include <span>
#include <string_view>

namespace velquin::kit {

// How a function of the kit takes its argument and puts it into the bridge message.
enum class KitArgument {
    none,             // no argument: {action}
    payload,          // the argument is the message's "payload"
    optionalPayload,  // likewise, and may be left out
    message,          // the argument's keys are the message's keys (addresses, HTTP keys)
    optionalMessage,  // likewise, and may be left out
};

// The page's view of one action: what its function takes and what its promise resolves to, in
// TypeScript, for the declaration file. Which actions exist comes from the library's table.
struct KitAction {
    std::string_view wireText;
    KitArgument argument;
    std::string_view argumentType;  // empty for KitArgument::none
    std::string_view answerType;
    std::string_view summary;  // one sentence for the doc comment
};

std::span<const KitAction> kitActions();

// The declaration file's shared types (records, status maps, events) and the event names with
// the types of their payloads.
std::string_view sharedTypes();

struct KitEvent {
    std::string_view name;
    std::string_view payloadType;
};
std::span<const KitEvent> kitEvents();

}  // namespace velquin::kit
