#include "bridge/bridge_dispatcher.hpp"

#include <boost/asio/post.hpp>

#include "bridge/payload.hpp"
#include "core/ascii.hpp"
#include "core/percent_encoding.hpp"

namespace velquin {

namespace {

// The actions whose requests the dispatcher reads itself: OPEN_WEBVIEW, and the background colour
// of SET_SYSTEM_UI_OVERLAY_STYLE, which the shell gets before the action's handler runs.
constexpr std::string_view openWebViewAction = "OPEN_WEBVIEW";
constexpr std::string_view overlayStyleAction = "SET_SYSTEM_UI_OVERLAY_STYLE";

// The first argument of the call as a message object; null when there is none to handle.
std::expected<Json, CallError> takeMessage(Json& first) {
    if (first.is_object()) return std::move(first);
    if (!first.is_string()) return Json();
    auto text = parseJson(first.get<std::string>());
    if (!text) return rejectCall("FormatException: " + text.error().text);
    Json parsed = std::move(*text);
    if (!parsed.is_object() && !parsed.is_null())
        return rejectCall("Invalid message: JSON text holds " + describeJsonType(parsed) + ", not an object");
    return parsed;
}

}  // namespace

std::optional<std::uint32_t> parseNavColor(std::string_view text) {
    text = trimmed(text, " \t\n\r\f\v");
    std::string digits;
    for (char c : text)
        if (c != '#') digits.push_back(c);
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int v = hexDigitValue(c);
        if (v < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(v);
    }
    return digits.size() == 6 ? 0xFF000000u | value : value;
}

BridgeDispatcher::BridgeDispatcher(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                                   BridgeCallbacks callbacks, PageSink page)
    : executor_(std::move(executor)),
      actions_(actions),
      callbacks_(std::move(callbacks)),
      page_(std::move(page)) {}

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
    const bool opensWebView = wireText == openWebViewAction;
    const ActionRegistry::Entry* entry = opensWebView ? nullptr : actions_.find(wireText);
    if (!opensWebView && entry == nullptr) {
        runLifecycle(std::move(message));
        co_return Json();
    }

    std::optional<BridgeMessage> parsed;
    if (entry != nullptr && entry->input == ActionInput::message) {
        // The payload moves into the message unless the dispatcher reads it from the request too.
        auto built = wireText == overlayStyleAction ? BridgeMessage::from(message)
                                                    : BridgeMessage::from(std::move(message));
        if (!built) co_return std::unexpected(built.error());
        parsed = std::move(*built);
    }
    std::string rejection;
    // The boundary for what a library throws inside a handler (the JSON library, the allocator,
    // asio): it rejects the page's call with the exception's text.
    try {
        if (opensWebView) co_return co_await openWebView(message);
        const ActionCall call{message, parsed ? &*parsed : nullptr, *this, entry->wireText};
        co_return co_await route(*entry, call);
    } catch (const std::exception& e) {
        rejection = e.what();
    }
    co_return rejectCall(rejection);
}

boost::asio::awaitable<CallResult> BridgeDispatcher::route(const ActionRegistry::Entry& entry,
                                                           const ActionCall& call) {
    if (entry.wireText == overlayStyleAction)
        if (auto applied = applyNavColor(call.raw); !applied) co_return std::unexpected(applied.error());
    auto result = co_await entry.handler(call);
    if (!result) co_return rejectCall(std::move(result.error().text));
    co_return result;
}

std::expected<void, CallError> BridgeDispatcher::applyNavColor(const Json& message) {
    const auto payload = payloadObjectOf(message, overlayStyleAction, Check::strict);
    if (!payload) return std::unexpected(payload.error());
    const auto navColor = textOf(*payload, "navColor", overlayStyleAction, Check::strict);
    if (!navColor) return std::unexpected(navColor.error());
    if (!*navColor) return {};
    if (const auto colour = parseNavColor(**navColor); colour && callbacks_.navColor)
        callbacks_.navColor(*colour);
    return {};
}

boost::asio::awaitable<CallResult> BridgeDispatcher::openWebView(const Json& message) {
    const auto payloadRead = payloadObjectOf(message, openWebViewAction, Check::strict);
    if (!payloadRead) co_return std::unexpected(payloadRead.error());
    const Json& payload = *payloadRead;
    const auto url = textOf(payload, "url", openWebViewAction, Check::strict);
    if (!url) co_return std::unexpected(url.error());
    if (!*url || (*url)->empty()) co_return failureResult("Missing url");
    if (!callbacks_.shellMounted || !callbacks_.shellMounted()) co_return failureResult("Shell not mounted");
    if (!callbacks_.openWebView) {
        // The shell is there but has no payment web view to push yet.
        const std::string failure = "Not implemented: OPEN_WEBVIEW";
        bridge_.error("OPEN_WEBVIEW", failure);
        co_return failureResult(failure);
    }
    const auto outcome = co_await callbacks_.openWebView(payload);
    if (!outcome) {
        bridge_.error("OPEN_WEBVIEW", outcome.error().text);
        co_return failureResult(outcome.error().text);
    }
    Json result = Json::object();
    result["success"] = true;
    result["outcome"] = *outcome ? Json(**outcome) : Json();
    co_return result;
}

void BridgeDispatcher::runLifecycle(Json message) {
    // Runs on its own after the call has answered null.
    boost::asio::post(executor_, [this, dispatcher = lease_.token(), message = std::move(message)] {
        if (dispatcher.get() == nullptr) return;
        std::string failure;
        // What a library throws on the way is logged like the page's own mistakes.
        try {
            auto built = BridgeMessage::from(message);
            auto done = built ? applyLifecycle(*built) : std::unexpected(built.error());
            if (done) return;
            failure = std::move(done.error().text);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        proto_.error("Error processing message", failure);
    });
}

std::expected<void, CallError> BridgeDispatcher::applyLifecycle(const BridgeMessage& m) {
    std::string line = "Bridge ← " + m.action;
    if (m.url) line += " " + *m.url;
    if (m.path) line += " " + *m.path;
    proto_.debug(line);

    const std::string_view action = m.action;
    const bool payloadIsObject = m.payload && m.payload->is_object();
    if (action == "READY") {
        if (callbacks_.ready) callbacks_.ready();
    } else if (action == "NAVIGATE") {
        Json target;
        if (payloadIsObject) {
            target = *m.payload;
        } else {
            target = Json::object();
            target["route"] = m.payload.value_or(Json());
        }
        if (callbacks_.navigate) callbacks_.navigate(target);
    } else if (action == "CLOSE") {
        std::optional<std::string> reason = m.reason;
        if (!reason && payloadIsObject) {
            auto read = textOf(*m.payload, "reason", "CLOSE", Check::strict);
            if (!read) return std::unexpected(read.error());
            reason = std::move(*read);
        }
        if (callbacks_.close) callbacks_.close(reason);
    } else if (action == "ERROR") {
        std::optional<std::string> text = m.error;
        if (!text && payloadIsObject) {
            auto read = textOf(*m.payload, "error", "ERROR", Check::strict);
            if (!read) return std::unexpected(read.error());
            text = std::move(*read);
        }
        const std::string error = text.value_or("Unknown error");
        bridge_.error("SDK ERROR: " + error);
        if (callbacks_.error) callbacks_.error(error);
    } else {
        proto_.warn("Unknown action: " + m.action);
    }
    return {};
}

void BridgeDispatcher::deliverToPage(const Json& value) const {
    if (page_) page_(value);
}

PageSink BridgeDispatcher::laterDelivery() const {
    return [dispatcher = lease_.token()](const Json& value) {
        if (const BridgeDispatcher* target = dispatcher.get()) target->deliverToPage(value);
    };
}

}  // namespace velquin
