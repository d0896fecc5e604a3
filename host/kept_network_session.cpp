/*
 * Makes the WebKit network session whose website data, cache and cookies stay on disk from one run
 * to the next. Both of its directories are prepared first; if either cannot be made, the caller
 * still gets a session, but an ephemeral one that writes nothing to disk.
 */
#include "kept_network_session.hpp"

#include <glib/gstdio.h>

#include <optional>
#include <string>

#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {

// Builds base/appId/name and gives its path, or nothing when it cannot be made. A directory that
// already exists counts as made.
std::optional<std::string> privateAppDir(const char* base, const char* name) {
    const std::string app(build::appId);
    char* appDir = g_build_filename(base, app.c_str(), nullptr);
    char* dir = g_build_filename(appDir, name, nullptr);
    const bool made = g_mkdir_with_parents(dir, 0700) == 0;
    // An older run may have made them with the default mode.
    g_chmod(appDir, 0700);
    g_chmod(dir, 0700);
    std::optional<std::string> out;
    // Copied into the string before g_free releases the path.
    if (made) out = dir;
    g_free(dir);
    g_free(appDir);
    return out;
}

}  // namespace

WebKitNetworkSession* newKeptNetworkSession(const char* name) {
    const auto data = privateAppDir(g_get_user_data_dir(), name);
    const auto cache = privateAppDir(g_get_user_cache_dir(), name);
    if (!data || !cache) {
        g_warning("The web data directories \"%s\" cannot be made: this run keeps no web data", name);
        return webkit_network_session_new_ephemeral();
    }
    WebKitNetworkSession* made = webkit_network_session_new(data->c_str(), cache->c_str());
    // The cookie file sits beside the web data, as in <data dir>/<appId>/<name>/cookies.sqlite.
    const std::string cookies = *data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return made;
}

}  // namespace velquin::host
