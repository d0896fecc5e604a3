#include "bridge/bridge_dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "bridge/payload.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace {

const ComponentLogger protoLog(logName::bridgeProto);

// The first argument of the call as a message object; null when there is none to handle.
std::expected<Json, CallError> takeMessage(Json& first) {
    // The object is moved out of the argument list, so the caller must not read that argument
    // again.
    if (first.is_object()) return std::move(first);
    // A bare number, array or null is not an error: it comes back as null and the caller answers
    // null. The same value wrapped in a text is treated more strictly below, where only an object
    // or null passes.
    if (!first.is_string()) return Json();
    auto text = parseJson(first.get<std::string>());
    if (!text) return rejectCall("FormatException: " + text.error().text);
    Json parsed = std::move(*text);
    if (!parsed.is_object() && !parsed.is_null())
        return rejectCall("Invalid message: JSON text holds " + describeJsonType(parsed) + ", not an object");
    return parsed;
}

}  // namespace

BridgeDispatcher::BridgeDispatcher(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                                   ShellPort& shell, PageSink page)
    : executor_(std::move(executor)), actions_(actions), shell_(shell), page_(std::move(page)) {}

BridgeDispatcher::~BridgeDispatcher() = default;

boost::asio::awaitable<CallResult> BridgeDispatcher::handle(Json arguments) {
    if (!arguments.is_array() || arguments.empty()) co_return Json();
    auto taken = takeMessage(arguments[0]);
    if (!taken) co_return std::unexpected(taken.error());
    Json& message = *taken;
    if (message.is_null()) co_return Json();

    const Json* actionValue = presentValue(message, "action");
    if (actionValue != nullptr && !actionValue->is_string())
        co_return rejectCall("Invalid message: \"action\" must be a text, not " +
                             describeJsonType(*actionValue));
    const std::string_view wireText =
        actionValue != nullptr ? std::string_view(actionValue->get_ref<const std::string&>()) : "";
    const ActionRegistry::Entry* entry = actions_.find(wireText);
    if (entry == nullptr || entry->input == ActionInput::lifecycle) {
        // Answered at once; the page's lifecycle runs on its own after the answer. The action's
        // literal in the table outlives the task; an unknown wire text is not needed by then.
        std::optional<ActionHandler> handler;
        if (entry != nullptr) handler = entry->handler;
        boost::asio::co_spawn(executor_,
                              afterAnswer(lease_.token(), std::move(message), std::move(handler),
                                          entry != nullptr ? entry->wireText : std::string_view()),
                              boost::asio::detached);
        co_return Json();
    }

    std::optional<BridgeMessage> parsed;
    if (entry->input == ActionInput::message) {
        // The payload moves into the message: read it there.
        auto built = BridgeMessage::from(std::move(message));
        if (!built) co_return std::unexpected(built.error());
        parsed = std::move(*built);
    }
    std::string rejection;
    // The boundary for what a library throws inside a handler (the JSON library, the allocator,
    // asio): it rejects the page's call with the exception's text.
    try {
        const ActionCall call{message, parsed ? &*parsed : nullptr, *this, entry->wireText};
        auto result = co_await entry->handler(call);
        if (!result) co_return rejectCall(std::move(result.error().text));
        co_return result;
    } catch (const std::exception& e) {
        rejection = e.what();
    }
    co_return rejectCall(rejection);
}

boost::asio::awaitable<void> BridgeDispatcher::afterAnswer(Lease<BridgeDispatcher>::Token dispatcher,
                                                           Json message, std::optional<ActionHandler> handler,
                                                           std::string_view action) {
    // Every lifecycle handler ends without waiting, so this task runs to its end in the turn it
    // starts in; the lease drops it when the page's dispatcher went first.
    BridgeDispatcher* self = dispatcher.get();
    if (self == nullptr) co_return;
    std::string failure;
    // What a library throws on the way is logged like the page's own mistakes.
    try {
        auto built = BridgeMessage::from(message);
        if (built) {
            std::string line = "Bridge ← " + built->action;
            if (built->url) line += " " + *built->url;
            if (built->path) line += " " + *built->path;
            protoLog.debug(line);
            if (!handler) {
                protoLog.warn("Unknown action: " + built->action);
                co_return;
            }
            const ActionCall call{message, &*built, *self, action};
            auto done = co_await (*handler)(call);
            if (done) co_return;
            failure = std::move(done.error().text);
        } else {
            failure = std::move(built.error().text);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    protoLog.error("Error processing message", failure);
}

void BridgeDispatcher::deliverToPage(const Json& value) const {
    if (page_) page_(value);
}

// The returned function holds a token instead of the dispatcher and looks up the sink at each
// delivery, so detaching the page silences functions handed out earlier too.
PageSink BridgeDispatcher::laterDelivery() const {
    return [dispatcher = lease_.token()](const Json& value) {
        if (const BridgeDispatcher* target = dispatcher.get()) target->deliverToPage(value);
    };
}

}  // namespace velquin
