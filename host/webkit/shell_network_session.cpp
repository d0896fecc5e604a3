#include "host/webkit/shell_network_session.hpp"

#include "host/webkit/kept_network_session.hpp"
#include "host/webkit/page_downloads.hpp"

namespace velquin::host {

WebKitNetworkSession* shellNetworkSession() {
    static WebKitNetworkSession* session = [] {
        WebKitNetworkSession* made = newKeptNetworkSession("shell-web");
        askWhereToSaveDownloads(made);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
