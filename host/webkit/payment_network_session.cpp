/*
 * Builds the checkout's session once, with its data under its own directory name, and cancels each
 * download it starts.
 */
#include "host/webkit/payment_network_session.hpp"

#include "host/webkit/kept_network_session.hpp"
#include "host/webkit/logged_address.hpp"

namespace velquin::host {

WebKitNetworkSession* paymentNetworkSession() {
    // The initialiser runs on the first call only, so the handler is connected once and later
    // calls get the same pointer, which stays owned here.
    static WebKitNetworkSession* session = [] {
        WebKitNetworkSession* made = newKeptNetworkSession("payment-web");
        // A checkout has nothing to save: a download it starts is noted and dropped.
        g_signal_connect(
            made, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download) {
                WebKitURIRequest* request = webkit_download_get_request(download);
                g_message("Payment page download ignored: %s",
                          loggedAddress(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)
                              .c_str());
                webkit_download_cancel(download);
            }),
            nullptr);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
