/*
 * Registers the handler for a page's overlay style message: it takes the brightness out of the
 * payload, logs it and reports success whatever the payload held.
 */
#include "shell/system_ui_actions.hpp"

#include "bridge/action_registry.hpp"
#include "shell/component_logger.hpp"

namespace velquin {

void registerSystemUiActions(ActionRegistry& registry) {
    registry.set(BridgeActionFromSdk::setSystemUiOverlayStyle,
                 [](const ActionCall& call) -> boost::asio::awaitable<Json> {
                     static const ComponentLogger log("Bridge");
                     std::string brightness = "light";
                     // With no object payload or a null brightness, "light" stays; a value that is
                     // not text is logged as JSON, so 3 gives "3".
                     if (call.message->payload && call.message->payload->is_object()) {
                         const auto it = call.message->payload->find("brightness");
                         if (it != call.message->payload->end() && !it->is_null())
                             brightness = it->is_string() ? it->get<std::string>() : it->dump();
                     }
                     log.info("SET_SYSTEM_UI_OVERLAY_STYLE: brightness=" + brightness);
                     co_return Json{{"success", true}};
                 });
}

}  // namespace velquin
