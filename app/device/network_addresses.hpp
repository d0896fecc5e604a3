#pragma once
#include <sys/socket.h>

#include <expected>
#include <string>
#include <vector>

#include "device/device_error.hpp"

namespace velquin {

struct NetworkAddress {
    std::string interfaceName;
    std::string address;  // numeric form
    std::string type;     // "IPv4" or "IPv6"
    bool operator==(const NetworkAddress&) const = default;
};

// An address the page may be told of: IPv4 or IPv6, neither loopback nor link-local.
bool isReportable(const sockaddr* address);

// The machine's addresses grouped by interface, interfaces in the order the kernel lists them,
// addresses in their order. An error text when the list cannot be read. Any thread.
std::expected<std::vector<NetworkAddress>, DeviceError> networkAddresses();

}  // namespace velquin
