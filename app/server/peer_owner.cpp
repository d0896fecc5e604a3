#include "server/peer_owner.hpp"

#include <cstdio>
#include <fstream>
#include <string>

namespace velquin {

std::optional<uid_t> loopbackPeerOwner(std::uint16_t peerPort, std::uint16_t ourPort) {
    // Each line: "sl local_address rem_address st ... uid ...", addresses as HEXIP:HEXPORT. The
    // peer's own socket is the one whose local port is the peer's and whose remote port is ours.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        unsigned localIp = 0, localPort = 0, remoteIp = 0, remotePort = 0, state = 0, uid = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u%n", &localIp,
                        &localPort, &remoteIp, &remotePort, &state, &uid, &consumed) < 6)
            continue;
        if (localPort == peerPort && remotePort == ourPort && remoteIp == 0x0100007F)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

}  // namespace velquin
