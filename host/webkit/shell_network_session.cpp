/*
 * Builds the portal's session on first use: old data is removed, the session is made, then its
 * downloads are hooked. A port set after that first call changes nothing.
 */
#include "host/webkit/shell_network_session.hpp"

#include "core/settings.hpp"
#include "host/webkit/kept_network_session.hpp"
#include "host/webkit/old_origin_data.hpp"
#include "host/webkit/page_downloads.hpp"

namespace velquin::host {

namespace {

// Names both the folder cleaned below and the session's directories, so the two stay in step.
constexpr const char* dataName = "shell-web";
std::optional<std::uint16_t> keptLoopbackPort;

}  // namespace

void setKeptLoopbackPort(std::optional<std::uint16_t> port) {
    keptLoopbackPort = port;
}

WebKitNetworkSession* shellNetworkSession() {
    static WebKitNetworkSession* session = [] {
        // Once, before WebKit's network process opens the data.
        if (keptLoopbackPort)
            removeOldOriginData(AppPaths::fromEnvironment().supportDir / dataName / "storage",
                                *keptLoopbackPort);
        WebKitNetworkSession* made = newKeptNetworkSession(dataName);
        askWhereToSaveDownloads(made);
        return made;
    }();
    return session;
}

}  // namespace velquin::host
