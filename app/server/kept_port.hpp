#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "server/local_server.hpp"

namespace velquin {

// Starts `server` on the port it had in the previous run (kept in `portFile`) while that port is
// free, else on one the system picks, and keeps the port it got for the next run. The page's web
// storage and cookies belong to its origin, port included: a new port at every start would lose
// them all, and the user would be logged out by every restart. Logic thread only.
std::expected<int, ServerError> startOnKeptPort(LocalServer& server, const TlsIdentity& identity,
                                                const std::filesystem::path& portFile);

// Where the port is kept, under the support directory S.
inline std::filesystem::path keptPortFile(const std::filesystem::path& supportDir) {
    return supportDir / "tls" / "port";
}

// The port kept in `portFile`; none when the file is missing or holds no valid port.
std::optional<std::uint16_t> keptPort(const std::filesystem::path& portFile);

}  // namespace velquin
