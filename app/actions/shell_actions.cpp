#include "actions/detail/action_row.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/shell_port.hpp"
#include "core/ascii.hpp"
#include "core/percent_encoding.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

// What the page asks of the screen around it: its lifecycle (answered null at once, handled
// after), the checkout over the shell and the window's colours. Each reaches the shell through
// the dispatcher's port.
namespace velquin::actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);

// A text the page may give at the top of the message or in its payload object: the top one
// wins, and a payload of another kind holds none.
PayloadRead<std::optional<std::string>> topOrPayloadText(const BridgeMessage& message,
                                                         const std::optional<std::string>& top,
                                                         const char* key, std::string_view action) {
    if (top) return top;
    if (!message.payload || !message.payload->is_object()) return std::optional<std::string>();
    return textOf(*message.payload, key, action, Check::strict);
}

// A key that names nothing unless it holds a text: another type is left out, never refused.
PayloadRead<std::optional<std::string>> textIfAny(const Json& object, const char* key,
                                                  std::string_view action, Check) {
    return textOf(object, key, action, Check::lenient).value_or(std::nullopt);
}

Answer ready(const ActionServices&, const ActionCall& call) {
    call.dispatcher.shell().ready();
    co_return Json();
}

Answer navigate(const ActionServices&, const ActionCall& call) {
    // A payload that is itself a text is the route.
    const auto& payload = call.message->payload;
    NavigateRequest request;
    if (payload && payload->is_object()) {
        request.route = *textIfAny(*payload, "route", call.action, Check::lenient);
        request.sdkId = *textIfAny(*payload, "sdkId", call.action, Check::lenient);
    } else if (payload && payload->is_string()) {
        request.route = payload->get<std::string>();
    }
    call.dispatcher.shell().navigate(request);
    co_return Json();
}

Answer close(const ActionServices&, const ActionCall& call) {
    auto reason = topOrPayloadText(*call.message, call.message->reason, "reason", call.action);
    if (!reason) co_return std::unexpected(std::move(reason.error()));
    call.dispatcher.shell().close(*reason);
    co_return Json();
}

Answer error(const ActionServices&, const ActionCall& call) {
    auto text = topOrPayloadText(*call.message, call.message->error, "error", call.action);
    if (!text) co_return std::unexpected(std::move(text.error()));
    const std::string error = text->value_or("Unknown error");
    bridgeLog.error("SDK ERROR: " + error);
    call.dispatcher.shell().error(error);
    co_return Json();
}

struct OpenWebView {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> initScript;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::text("url", &OpenWebView::url).requiredNonEmpty("Missing url"),
                          decode::field("title", &OpenWebView::title, textIfAny),
                          decode::field("initScript", &OpenWebView::initScript, textIfAny)};
    }
};

Answer openWebView(const ActionServices&, const ActionCall& call, OpenWebView request) {
    ShellPort& shell = call.dispatcher.shell();
    if (!shell.mounted()) co_return failureResult("Shell not mounted");
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    auto shown =
        shell.openWebView({std::move(request.url), std::move(request.title), std::move(request.initScript)});
    const auto outcome = co_await std::move(shown);
    if (!outcome) co_return failCall(outcome.error().text);
    Json result = successResult();
    result["outcome"] = *outcome ? Json(**outcome) : Json();
    co_return result;
}

// The navColor rule: trimmed, every "#" removed; six hex digits are opaque RGB, eight are ARGB.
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

struct OverlayStyle {
    std::optional<std::string> navColor;
    const Json* brightness = nullptr;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::text("navColor", &OverlayStyle::navColor),
                          decode::value("brightness", &OverlayStyle::brightness)};
    }
};

// The shell takes the background colour; a desktop window has no system bars to style, so what
// is left is the log line and the answer.
Answer systemUiOverlayStyle(const ActionServices&, const ActionCall& call, OverlayStyle request) {
    if (request.navColor)
        if (const auto colour = parseNavColor(*request.navColor))
            call.dispatcher.shell().backgroundColour(*colour);
    std::string brightness = "light";
    if (request.brightness != nullptr)
        brightness = request.brightness->is_string() ? request.brightness->get<std::string>()
                                                     : request.brightness->dump();
    bridgeLog.info("SET_SYSTEM_UI_OVERLAY_STYLE: brightness=" + brightness);
    co_return successResult();
}

}  // namespace

std::span<const ActionRow> shellRows() {
    static constexpr ActionRow rows[] = {
        {"READY", ActionInput::lifecycle, ready, Failures::reject},
        {"NAVIGATE", ActionInput::lifecycle, navigate, Failures::reject},
        {"CLOSE", ActionInput::lifecycle, close, Failures::reject},
        {"ERROR", ActionInput::lifecycle, error, Failures::reject},
        {"OPEN_WEBVIEW", ActionInput::raw, decoded<openWebView>, Failures::answer},
        {"SET_SYSTEM_UI_OVERLAY_STYLE", ActionInput::message, decoded<systemUiOverlayStyle>,
         Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
