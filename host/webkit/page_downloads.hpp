#pragma once
#include <webkit/webkit.h>

namespace velquin::host {

// Every download that a page of `session` starts (a link with "download", an attachment) asks
// where to save it in the native save dialog, which also confirms replacing a file; cancelling
// the dialog cancels the download. WebKit's default would save it silently into the Downloads
// folder, which lets any page the view shows leave files there. Main thread.
void askWhereToSaveDownloads(WebKitNetworkSession* session);

}  // namespace velquin::host
