#include "host/platform/sandbox_buses.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/glib/glib_ptr.hpp"

namespace velquin::host {

namespace {

// What no client can connect to, without GLib's autolaunch of a new bus (which an unset address
// would start on an X display).
constexpr const char* noBus = "disabled:";

std::optional<std::string> unbindableFolder(const std::string& socket) {
    const std::string name = takeText(g_path_get_dirname(socket.c_str()));
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0)
        return "the folder of its socket, " + name + ", cannot be reached (" + g_strerror(errno) + ")";
    if (!S_ISDIR(info.st_mode)) return "the folder of its socket, " + name + ", is not a folder";
    if (::access(name.c_str(), X_OK) != 0) return "the folder of its socket, " + name + ", cannot be entered";
    return std::nullopt;
}

// The accessibility bus's address as the session bus's launcher gives it; empty without one.
std::string askAccessibilityBus(GDBusConnection* session) {
    // A launcher that answers at all answers at once; one being started answers a fresh address.
    constexpr int timeoutMs = 2000;
    const GlibPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr));
    if (!reply) return {};
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return address != nullptr ? address : "";
}

}  // namespace

std::optional<std::string> unbindableSocket(std::string_view address) {
    // "transport:key=value,key=value;transport:…", the values escaped as %XX.
    while (!address.empty()) {
        const auto end = address.find(';');
        const std::string_view entry = address.substr(0, end);
        address = end == std::string_view::npos ? std::string_view{} : address.substr(end + 1);
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") continue;
        std::string_view pairs = entry.substr(colon + 1);
        while (!pairs.empty()) {
            const auto comma = pairs.find(',');
            const std::string_view pair = pairs.substr(0, comma);
            pairs = comma == std::string_view::npos ? std::string_view{} : pairs.substr(comma + 1);
            if (!pair.starts_with("path=")) continue;
            const std::string escaped(pair.substr(5));
            const std::string path = takeText(g_uri_unescape_string(escaped.c_str(), nullptr));
            if (path.empty()) return "its socket path is not a valid one";
            if (auto why = unbindableFolder(path)) return why;
        }
    }
    return std::nullopt;
}

std::vector<std::string> dropUnbindableBuses(GDBusConnection* session) {
    std::vector<std::string> warnings;
    const char* sessionAddress = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionAddress != nullptr && *sessionAddress != '\0') {
        if (auto why = unbindableSocket(sessionAddress)) {
            warnings.push_back("Starting without the session bus (DBUS_SESSION_BUS_ADDRESS " +
                               std::string(sessionAddress) + "): " + *why);
            g_setenv("DBUS_SESSION_BUS_ADDRESS", noBus, TRUE);
            session = nullptr;
        }
    }
    std::string accessibility, source;
    if (const char* named = g_getenv("AT_SPI_BUS_ADDRESS"); named != nullptr && *named != '\0') {
        accessibility = named;
        source = "AT_SPI_BUS_ADDRESS";
    } else if (session != nullptr) {
        accessibility = askAccessibilityBus(session);
        source = "org.a11y.Bus on the session bus";
    }
    if (accessibility.empty()) return warnings;
    if (auto why = unbindableSocket(accessibility)) {
        warnings.push_back("Starting without the accessibility bus (" + source + " gave " + accessibility +
                           "): " + *why);
        // Named here, the engine asks no one else; GTK's own accessibility has no bus to talk to.
        g_setenv("AT_SPI_BUS_ADDRESS", noBus, TRUE);
        g_setenv("GTK_A11Y", "none", TRUE);
    }
    return warnings;
}

}  // namespace velquin::host
