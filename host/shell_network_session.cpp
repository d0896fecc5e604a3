/*
 * Builds one WebKit network session on first use and hands the same one to each caller, with its
 * data, cache and cookies kept in per-user directories, or nothing kept when either directory is
 * unavailable.
 */
#include "shell_network_session.hpp"

#include <string>

#include "page_downloads.hpp"
#include "private_dir.hpp"

namespace velquin::host {

// The static holds the reference for the life of the process; callers borrow the pointer and must
// not unref it.
WebKitNetworkSession* shellNetworkSession() {
    static WebKitNetworkSession* session = [] {
        const auto data = privateAppDir(g_get_user_data_dir(), "shell-web");
        const auto cache = privateAppDir(g_get_user_cache_dir(), "shell-web");
        WebKitNetworkSession* made = nullptr;
        if (data && cache) {
            made = webkit_network_session_new(data->c_str(), cache->c_str());
            const std::string cookies = *data + "/cookies.sqlite";
            // WebKit keeps cookies in memory until given a file, even when the session has a data
            // directory.
            webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made),
                                                         cookies.c_str(),
                                                         WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        } else {
            // The page still runs (and shows why the client cannot start), keeping nothing.
            g_warning("The web view's data directories cannot be made: this run keeps no web data");
            made = webkit_network_session_new_ephemeral();
        }
        askWhereToSaveDownloads(made);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
