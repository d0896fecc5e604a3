#include "shell_network_session.hpp"

#include "kept_network_session.hpp"
#include "page_downloads.hpp"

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
