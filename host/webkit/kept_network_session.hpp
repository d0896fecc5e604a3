#pragma once
#include <webkit/webkit.h>

namespace velquin::host {

// A network session whose web storage, cookies (SQLite, like a browser's) and cache live in
// `<XDG data>/<app id>/<name>` and `<XDG cache>/<app id>/<name>`, made if missing and kept to
// their owner (0700), as private as the client's own files. When they cannot be made (a file in
// the way, no permission) the session keeps nothing for this run, so that the page can still
// show why the client cannot start. Main thread.
WebKitNetworkSession* newKeptNetworkSession(const char* name);

}  // namespace velquin::host
