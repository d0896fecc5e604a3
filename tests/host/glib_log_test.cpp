#include "host/glib/glib_log.hpp"

#include <gtest/gtest.h>

namespace velquin::host {
namespace {

// The domains whose debug entries GLib's writer prints, as G_MESSAGES_DEBUG names them (nullptr:
// none). GLib 2.80 and later read that variable once a process and then only take the setter.
void setDebugDomains(const char* domain) {
#if GLIB_CHECK_VERSION(2, 80, 0)
    const gchar* const domains[] = {domain, nullptr};
    g_log_writer_default_set_debug_domains(domain != nullptr ? domains : nullptr);
#else
    if (domain != nullptr)
        g_setenv("G_MESSAGES_DEBUG", domain, TRUE);
    else
        g_unsetenv("G_MESSAGES_DEBUG");
#endif
}

TEST(GlibLog, EntriesBecomeConsoleLinesWithoutProcessAndTime) {
    setDebugDomains(nullptr);
    struct Case {
        GLogLevelFlags level;
        const char* domain;  // nullptr: none
        const char* message;
        const char* text;  // nullptr: dropped, as GLib's own writer drops it
    };
    const Case cases[] = {
        {G_LOG_LEVEL_WARNING, "Gtk", "Theme parser error", "Gtk-WARNING **: Theme parser error"},
        {G_LOG_LEVEL_MESSAGE, "WebKit", "web process started", "WebKit-Message **: web process started"},
        {G_LOG_LEVEL_CRITICAL, "GLib-GObject", "assertion failed",
         "GLib-GObject-CRITICAL **: assertion failed"},
        {G_LOG_LEVEL_WARNING, nullptr, "no domain", "WARNING **: no domain"},
        {G_LOG_LEVEL_DEBUG, "Gtk", "noise", nullptr},
        {G_LOG_LEVEL_INFO, "Gtk", "noise", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<GLogField> fields = {{"MESSAGE", c.message, -1}, {"PRIORITY", "4", -1}};
        if (c.domain != nullptr) fields.push_back({"GLIB_DOMAIN", c.domain, -1});
        const auto text = glibConsoleText(c.level, fields.data(), fields.size());
        if (c.text == nullptr)
            EXPECT_FALSE(text) << c.message;
        else
            EXPECT_EQ(text.value_or("<dropped>"), c.text);
    }
    // A message given with its length rather than NUL-terminated.
    const GLogField sized[] = {{"MESSAGE", "sized message and more", 13}, {"GLIB_DOMAIN", "Gdk", -1}};
    EXPECT_EQ(glibConsoleText(G_LOG_LEVEL_WARNING, sized, 2).value_or(""), "Gdk-WARNING **: sized message");
    // Debug entries of the domain asked for, and of no other.
    setDebugDomains("Gtk");
    const GLogField debug[] = {{"MESSAGE", "asked for", -1}, {"GLIB_DOMAIN", "Gtk", -1}};
    EXPECT_EQ(glibConsoleText(G_LOG_LEVEL_DEBUG, debug, 2).value_or(""), "Gtk-DEBUG **: asked for");
    const GLogField other[] = {{"MESSAGE", "not asked for", -1}, {"GLIB_DOMAIN", "WebKit", -1}};
    EXPECT_FALSE(glibConsoleText(G_LOG_LEVEL_DEBUG, other, 2));
    setDebugDomains(nullptr);
}

}  // namespace
}  // namespace velquin::host
