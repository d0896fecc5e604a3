#include "host/webkit/shell_network_session.hpp"

#include "core/settings.hpp"
#include "host/webkit/kept_network_session.hpp"
#include "host/webkit/old_origin_data.hpp"
#include "host/webkit/page_downloads.hpp"
#include "server/kept_port.hpp"

namespace velquin::host {

namespace {

constexpr const char* dataName = "shell-web";

}  // namespace

WebKitNetworkSession* shellNetworkSession() {
    static WebKitNetworkSession* session = [] {
        // Once, before WebKit's network process opens the data: what the portal kept at an
        // earlier port is orphaned, as the port the server keeps is this origin's. Without a
        // kept port nothing is known to be old, and nothing goes.
        const AppPaths paths = AppPaths::fromEnvironment();
        if (const auto port = keptPort(keptPortFile(paths.supportDir)))
            removeOldOriginData(paths.supportDir / dataName / "storage", *port);
        WebKitNetworkSession* made = newKeptNetworkSession(dataName);
        askWhereToSaveDownloads(made);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
