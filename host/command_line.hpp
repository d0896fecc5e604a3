#pragma once
#include <gio/gio.h>

#include <string_view>

namespace velquin::host {

// The options of `velquin`, parsed by GApplication, so that `--help` lists them and an unknown
// option is refused, and acted on before GTK opens a display: `--version` and `--headless` work
// without one, and a start without a display ends with one line saying so instead of a toolkit
// warning. Main thread, before g_application_run.
void addCommandLineOptions(GApplication* application);

// Whether an argument is a link into the portal: "<scheme>:" (the build's URL scheme, in any
// case) and more. What it names is the page's to read.
bool isLinkArgument(std::string_view argument);

}  // namespace velquin::host
