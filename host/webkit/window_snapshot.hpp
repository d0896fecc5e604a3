#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>

#include <string>

namespace velquin::host {

// Saves what the window shows as a PNG; false when it cannot be rendered or written. Main thread.
bool saveWindowSnapshot(GtkWidget* widget, const std::string& path);

// Saves the snapshot after `delayMs` (then every `delayMs` while the window cannot be rendered yet,
// a few times), when the widget still exists (for test and demo screenshots).
void saveWindowSnapshotLater(GtkWidget* widget, const std::string& path, unsigned delayMs);

// Where a development build's tests and demo want pictures of the window (VELQUIN_SCREENSHOT_DIR);
// null when none are wanted, and always in a release build.
const char* testScreenshotDir();

// saveWindowSnapshotLater into testScreenshotDir() as `name`, when pictures are wanted.
void saveTestScreenshotLater(GtkWidget* widget, const std::string& name, unsigned delayMs);

// Runs `painted` once the loaded page in `web` has drawn (two animation frames), which can be
// seconds after its load on a busy machine. A page that is never drawn gets no frames, and the
// wait holds its web view: it gives up after a few seconds without calling.
void whenPagePainted(WebKitWebView* web, std::function<void()> painted);

}  // namespace velquin::host
