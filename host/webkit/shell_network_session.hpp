#pragma once
#include <webkit/webkit.h>

#include <cstdint>
#include <optional>

namespace velquin::host {

// The portal's network session, made on first use and kept: its web storage, cookies (on disk,
// like a browser's) and cache in the application's own private directories, and downloads that
// are never saved without asking where. Main thread.
WebKitNetworkSession* shellNetworkSession();

// Before the first shellNetworkSession(): the loopback port the library keeps for the portal.
// What the portal kept under another loopback port is orphaned and goes before WebKit opens the
// data; without a kept port nothing is known to be old, and nothing goes.
void setKeptLoopbackPort(std::optional<std::uint16_t> port);

}  // namespace velquin::host
