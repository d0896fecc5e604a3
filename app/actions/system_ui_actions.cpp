#include "actions/detail/action_row.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin::actions {

namespace {

// The dispatcher has already given the shell its background colour; a desktop window has no
// system bars to style, so what is left is the log line and the answer.
Answer systemUiOverlayStyle(const ActionServices&, const ActionCall& call) {
    static const ComponentLogger log(logName::bridge);
    std::string brightness = "light";
    if (call.message->payload && call.message->payload->is_object())
        if (const Json* value = presentValue(*call.message->payload, "brightness"))
            brightness = value->is_string() ? value->get<std::string>() : value->dump();
    log.info("SET_SYSTEM_UI_OVERLAY_STYLE: brightness=" + brightness);
    co_return Json{{"success", true}};
}

}  // namespace

std::span<const ActionRow> systemUiRows() {
    static constexpr ActionRow rows[] = {
        {"SET_SYSTEM_UI_OVERLAY_STYLE", ActionInput::message, systemUiOverlayStyle, Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
