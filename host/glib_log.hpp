#pragma once
#include <glib.h>

#include <optional>
#include <string>

namespace velquin::host {

// The console text of one GLib log entry (GTK, WebKit, GLib itself): "Domain-LEVEL **: message",
// without the process id and time GLib's own writer adds (the log line has its time). nullopt
// for entries GLib's default writer would drop (debug and info unless G_MESSAGES_DEBUG asks).
std::optional<std::string> glibConsoleText(GLogLevelFlags level, const GLogField* fields, gsize count);

}  // namespace velquin::host
