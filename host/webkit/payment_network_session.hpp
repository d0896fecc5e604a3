#pragma once
#include <webkit/webkit.h>

namespace velquin::host {

// The checkout's network session, made on first use and kept: cookies kept like a browser's,
// the system's certificate authorities, and none of the exceptions the shell's session makes for
// the loopback server. Main thread.
WebKitNetworkSession* paymentNetworkSession();

}  // namespace velquin::host
