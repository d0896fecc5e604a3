#pragma once
#include <webkit/webkit.h>

namespace velquin::host {

// The portal's network session, made on first use and kept: its web storage, cookies (on disk,
// like a browser's) and cache in the application's own private directories, and downloads that
// are never saved without asking where. Main thread.
WebKitNetworkSession* shellNetworkSession();

}  // namespace velquin::host
