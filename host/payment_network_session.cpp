#include "payment_network_session.hpp"

#include <string>

#include "velquin/build_config.hpp"

namespace velquin::host {

WebKitNetworkSession* paymentNetworkSession() {
    static WebKitNetworkSession* session = [] {
        const std::string app(build::appId);
        char* data = g_build_filename(g_get_user_data_dir(), app.c_str(), "payment-web", nullptr);
        char* cache = g_build_filename(g_get_user_cache_dir(), app.c_str(), "payment-web", nullptr);
        WebKitNetworkSession* made = webkit_network_session_new(data, cache);
        char* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made), cookies,
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookies);
        g_free(data);
        g_free(cache);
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
