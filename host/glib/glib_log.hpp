#pragma once
#include <glib.h>

#include <optional>
#include <string>

namespace velquin::host {

// The console text of one GLib log entry (GTK, WebKit, GLib itself): "Domain-LEVEL **: message",
// without the process id and time GLib's own writer adds (the log line has its time). nullopt
// for entries GLib's default writer would drop (debug and info unless G_MESSAGES_DEBUG asks).
std::optional<std::string> glibConsoleText(GLogLevelFlags level, const GLogField* fields, gsize count);

// The process's GLib log writer; GLib calls it on any thread, also while the library shuts down.
// Warnings and messages are console lines of the program, mirrored into the log; critical
// messages are the toolkit's error reports, logged and then printed by GLib's own writer, as is
// everything once no library takes them.
GLogWriterOutput writeGlibEntry(GLogLevelFlags level, const GLogField* fields, gsize count);

}  // namespace velquin::host
