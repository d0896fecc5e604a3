#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"

namespace velquin::host {

// How the host hands a URL to the desktop.
enum class LaunchStyle {
    // Asynchronous, answered from the GLib main loop (the windowed host runs one).
    mainLoop,
    // Synchronous on the calling thread (the headless host has no GLib main loop; starting the
    // handler is a spawn or a D-Bus activation, short either way).
    blocking,
};

// Registers "url_launcher": method "launchUrl" with {"url", "mode"} answers true when the
// desktop's default handler for the URL's scheme took it, false when there is none or it could
// not start. Every mode opens that handler: a desktop window has no in-app browser of its own.
// `launchContext` gives a context for the launch (the display's, for start-up notification), or
// nullptr. Host thread.
void registerUrlLauncherChannel(ChannelEndpoint& endpoint, LaunchStyle style,
                                std::function<GAppLaunchContext*()> launchContext = {});

// Hands `uri` to the desktop's default handler for its scheme without waiting on the main loop,
// then tells `done` whether a handler took it and, when none did, why (empty without a reason).
// `context` may be null. Main loop.
void launchDefaultHandler(const std::string& uri, GAppLaunchContext* context,
                          std::function<void(bool launched, std::string failure)> done);

}  // namespace velquin::host
