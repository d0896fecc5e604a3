/*
 * Keeps one WebKit network session for the checkout's web views, created on the first call and
 * handed out again by later ones. When both private directories are available its cookies persist
 * in a SQLite file; otherwise the session is ephemeral. Either way a download is cancelled as soon
 * as it starts.
 */
#include "payment_network_session.hpp"

#include <string>

#include "private_dir.hpp"

namespace velquin::host {

WebKitNetworkSession* paymentNetworkSession() {
    // The lambda runs once, when the static is first initialised. The reference it makes is never
    // released, so the session lives until the process ends and callers only borrow the pointer.
    static WebKitNetworkSession* session = [] {
        const auto data = privateAppDir(g_get_user_data_dir(), "payment-web");
        const auto cache = privateAppDir(g_get_user_cache_dir(), "payment-web");
        WebKitNetworkSession* made = nullptr;
        if (data && cache) {
            made = webkit_network_session_new(data->c_str(), cache->c_str());
            const std::string cookies = *data + "/cookies.sqlite";
            webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made),
                                                         cookies.c_str(),
                                                         WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        } else {
            g_warning("The checkout's data directories cannot be made: this run keeps no checkout cookies");
            made = webkit_network_session_new_ephemeral();
        }
        // A checkout has nothing to save: a download it starts is noted and dropped.
        g_signal_connect(made, "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download) {
                             WebKitURIRequest* request = webkit_download_get_request(download);
                             g_message("Payment page download ignored: %s",
                                       request != nullptr ? webkit_uri_request_get_uri(request) : "");
                             webkit_download_cancel(download);
                         }),
                         nullptr);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
