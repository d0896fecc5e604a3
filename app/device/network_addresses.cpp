/*
 * Lists the machine's IPv4 and IPv6 addresses, leaving out loopback and link-local ones. One walk
 * over the system's list fixes the order of the interfaces, and a further walk for each name
 * collects its addresses, so that those of one interface stand together.
 */
#include "device/network_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velquin {

bool isReportable(const sockaddr* address) {
    // An interface entry may carry no address at all.
    if (address == nullptr) return false;
    if (address->sa_family == AF_INET) {
        const auto host = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        const bool loopback = (host >> 24) == 127;
        const bool linkLocal = (host >> 16) == 0xA9FE;  // 169.254.0.0/16
        return !loopback && !linkLocal;
    }
    if (address->sa_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return !IN6_IS_ADDR_LOOPBACK(&in6) && !IN6_IS_ADDR_LINKLOCAL(&in6);
    }
    // Other families, such as the link-layer entries, have no IP address to print.
    return false;
}

namespace {

std::string numeric(const sockaddr* address) {
    // Large enough for either family. The caller must have filtered with isReportable first, since
    // anything but AF_INET is read as an IPv6 address.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    inet_ntop(address->sa_family, raw, text, sizeof text);
    return text;
}

}  // namespace

std::expected<std::vector<NetworkAddress>, DeviceError> networkAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return systemError("getifaddrs failed: ");
    // Frees the list on every way out; the names and addresses are copied into strings before
    // that.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    // getifaddrs lists the link entries of every interface first, then the IPv4 and the IPv6
    // addresses: the interfaces' order is that of their first entry.
    std::vector<std::string> order;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (std::ranges::find(order, entry->ifa_name) == order.end()) order.emplace_back(entry->ifa_name);
    std::vector<NetworkAddress> addresses;
    // An interface with nothing reportable adds no element, and a machine without addresses gives
    // an empty vector, not an error.
    for (const std::string& name : order)
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
            if (name == entry->ifa_name && isReportable(entry->ifa_addr))
                addresses.push_back({name, numeric(entry->ifa_addr),
                                     entry->ifa_addr->sa_family == AF_INET ? "IPv4" : "IPv6"});
    return addresses;
}

}  // namespace velquin
