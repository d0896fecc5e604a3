/*
 * Adds two flags to a GApplication and acts on them in a handler inside the starting process. The
 * handler steers by its return value: zero or more ends the start with that status, a negative one
 * continues it. Recognising links is a separate test on the argument's text.
 */
#include "host/command_line.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "host/headless/headless_host.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {

// No entry has a target variable, so GLib puts the parsed flags in the dictionary passed to the
// handler. The empty entry ends the table.
const GOptionEntry options[] = {
    {"headless", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "Run without a window, speaking the bridge as JSON lines on standard input and output", nullptr},
    {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "Print the version and build number",
     nullptr},
    {nullptr, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

// Runs before the application registers on the session bus and before GTK's start-up, which
// would otherwise warn and carry on without a display. -1 lets GApplication go on.
gint onLocalOptions(GApplication*, GVariantDict* chosen, gpointer) {
    if (g_variant_dict_contains(chosen, "version")) {
        std::printf("velquin %.*s (build %.*s)\n", static_cast<int>(build::version.size()),
                    build::version.data(), static_cast<int>(build::buildNumber.size()),
                    build::buildNumber.data());
        return 0;
    }
    if (g_variant_dict_contains(chosen, "headless")) return runHeadless();
    // Unlike gtk_init, this returns false when no display opens, which leaves room for our own
    // message and status.
    if (!gtk_init_check()) {
        std::fprintf(stderr,
                     "velquin: no display to open (DISPLAY and WAYLAND_DISPLAY give none); "
                     "start it in a desktop session, or use --headless\n");
        return 1;
    }
    return -1;
}

}  // namespace

bool isLinkArgument(std::string_view argument) {
    const std::string_view scheme = build::urlScheme;
    // The length test comes first to keep the index in range. It also refuses a bare scheme: for a
    // scheme "abc", "abc:" (4 characters) fails and "ABC:x" passes.
    return argument.size() > scheme.size() + 1 && argument[scheme.size()] == ':' &&
           g_ascii_strncasecmp(argument.data(), scheme.data(), scheme.size()) == 0;
}

void addCommandLineOptions(GApplication* application) {
    g_application_add_main_option_entries(application, options);
    g_application_set_option_context_summary(application, "The desktop client of the portal.");
    g_signal_connect(application, "handle-local-options", G_CALLBACK(&onLocalOptions), nullptr);
}

}  // namespace velquin::host
