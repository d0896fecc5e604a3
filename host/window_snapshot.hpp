#pragma once
#include <gtk/gtk.h>

#include <string>

namespace velquin::host {

// Saves what the window shows as a PNG; false when it cannot be rendered or written. Main thread.
bool saveWindowSnapshot(GtkWidget* widget, const std::string& path);

// Saves the snapshot after `delayMs` (then every `delayMs` while the window cannot be rendered yet,
// a few times), when the widget still exists (for test and demo screenshots).
void saveWindowSnapshotLater(GtkWidget* widget, const std::string& path, unsigned delayMs);

}  // namespace velquin::host
