/*
 * Routes GLib's log entries by level. Warnings and lesser levels become one console line built
 * from the entry's fields, while criticals are reported to the library. Whatever the console does
 * not take goes on to GLib's default writer.
 */
#include "host/glib/glib_log.hpp"

#include <string_view>

#include "core/console.hpp"
#include "runtime/app.hpp"

namespace velquin::host {

namespace {

// Tests bits, not equality, since the value may carry flags such as G_LOG_FLAG_FATAL; the most
// severe level set gives the name.
const char* levelName(GLogLevelFlags level) {
    if (level & G_LOG_LEVEL_ERROR) return "ERROR";
    if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
    if (level & G_LOG_LEVEL_WARNING) return "WARNING";
    if (level & G_LOG_LEVEL_MESSAGE) return "Message";
    if (level & G_LOG_LEVEL_INFO) return "INFO";
    return "DEBUG";
}

}  // namespace

std::optional<std::string> glibConsoleText(GLogLevelFlags level, const GLogField* fields, gsize count) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key != "GLIB_DOMAIN" && key != "MESSAGE") continue;
        const auto* value = static_cast<const char*>(fields[i].value);
        // A negative length means NUL-terminated text; otherwise it is a byte count and no
        // terminator may be assumed.
        std::string text = fields[i].length < 0
                               ? std::string(value != nullptr ? value : "")
                               : std::string(value, static_cast<std::size_t>(fields[i].length));
        (key == "GLIB_DOMAIN" ? domain : message) = std::move(text);
    }
    // G_MESSAGES_DEBUG filters by domain, so this test has to wait until the fields are read.
    if (g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain.c_str()))
        return std::nullopt;
    // Domain "Gtk" with a warning gives "Gtk-WARNING **: text"; without a domain the line is
    // "WARNING **: text".
    std::string line = domain.empty() ? std::string(levelName(level)) : domain + "-" + levelName(level);
    return line + " **: " + message;
}

GLogWriterOutput writeGlibEntry(GLogLevelFlags level, const GLogField* fields, gsize count) {
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0) {
        // Printed through the console, which mirrors them into the log while the library runs.
        const auto text = glibConsoleText(level, fields, count);
        // A dropped entry or an unprinted line goes on to GLib's writer below, which applies the
        // same drop test.
        if (text && console::printMirrored(*text)) return G_LOG_WRITER_HANDLED;
    }
    if ((level & G_LOG_LEVEL_CRITICAL) != 0) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string_view key = fields[i].key;
            if (fields[i].length >= 0) continue;  // only NUL-terminated text fields matter here
            if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
            if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
        }
        // Not mirrored: the report is the log's line, and GLib prints it as it always does.
        App::reportToolkitError(domain.empty() ? message : domain + ": " + message);
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace velquin::host
