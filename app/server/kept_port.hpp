#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "server/local_server.hpp"

namespace velquin {

// Starts `server` on the port kept in `portFile` while that port is free on both loopback
// addresses. The page's web storage and cookies belong to its origin, port included: a new port
// at every start would lose them all, and the user would be logged out by every restart. A kept
// port that is taken (by chance, or by another user of the machine on purpose) gives this run a
// port the system picks and is kept all the same, so the data is found again once it is free. A
// first start picks its port outside the system's ephemeral range, where programs that bind
// port 0 and outgoing connections take theirs, the same for this user and installation, and keeps
// it. Logic thread only.
std::expected<int, ServerError> startOnKeptPort(LocalServer& server, const TlsIdentity& identity,
                                                const std::filesystem::path& portFile);

// Where the port is kept, under the support directory S.
inline std::filesystem::path keptPortFile(const std::filesystem::path& supportDir) {
    return supportDir / "tls" / "port";
}

// The ports a first start picks from, given the text of /proc/sys/net/ipv4/ip_local_port_range
// (the system's defaults when it cannot be read).
struct PortRange {
    unsigned first = 0, last = 0;
};
PortRange portsToPickFrom(std::string_view ephemeralRange);
// The port a first start tries at its `attempt`th try, the same for the same installation.
std::uint16_t preferredPort(const PortRange& range, std::string_view installation, unsigned attempt);

// The port kept in `portFile`; none when the file is missing, holds no valid port, or is not a
// regular file (a link, a FIFO or a device is never followed, waited on or read on).
std::optional<std::uint16_t> keptPort(const std::filesystem::path& portFile);

}  // namespace velquin
