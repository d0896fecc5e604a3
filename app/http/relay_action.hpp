#pragma once

namespace velquin {

class ActionRegistry;

// DART_HTTP_REQUEST: an HTTP request made for the page with its dispatcher's client.
void registerRelayAction(ActionRegistry& registry);

}  // namespace velquin
