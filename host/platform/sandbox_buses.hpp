#pragma once
#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::host {

// The web engine's sandbox binds the folder of each bus socket it proxies (the session bus, the
// accessibility bus) into itself, and the engine ends the process when that bind fails. A stale
// address in the environment (a session whose runtime folder was emptied, an address passed
// into a container) would then end every start before the window shows.

// Why a sandbox could not bind the socket of this D-Bus address into itself (the socket's folder
// is missing, is not a folder or cannot be entered), or nothing when it can or when the address
// names no socket file (abstract sockets, TCP).
std::optional<std::string> unbindableSocket(std::string_view address);

// Before the first web view: turns off, for this process and the web processes it starts, each
// bus whose socket could not be bound, and answers one warning per bus turned off. `session` is
// the application's session bus connection (null without one), asked for the accessibility bus
// when the environment does not name it. Changes the environment: call it on the main thread
// before the web engine starts.
std::vector<std::string> dropUnbindableBuses(GDBusConnection* session);

}  // namespace velquin::host
