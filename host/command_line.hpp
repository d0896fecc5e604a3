#pragma once
#include <gio/gio.h>

namespace velquin::host {

// The options of `velquin`, parsed by GApplication, so that `--help` lists them and an unknown
// option is refused, and acted on before GTK opens a display: `--version` and `--headless` work
// without one, and a start without a display ends with one line saying so instead of a toolkit
// warning. Main thread, before g_application_run.
void addCommandLineOptions(GApplication* application);

}  // namespace velquin::host
