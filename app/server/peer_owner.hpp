#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace velquin {

// The user owning the other end of a loopback TCP connection to our port, from the kernel's
// socket table; nullopt when it cannot be found.
std::optional<uid_t> loopbackPeerOwner(std::uint16_t peerPort, std::uint16_t ourPort);

}  // namespace velquin
