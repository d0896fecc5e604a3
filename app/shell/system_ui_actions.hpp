#pragma once

namespace velquin {

class ActionRegistry;

// SET_SYSTEM_UI_OVERLAY_STYLE. The dispatcher has already given the shell its background colour;
// a desktop window has no system bars to style, so what is left is the log line and the answer.
void registerSystemUiActions(ActionRegistry& registry);

}  // namespace velquin
