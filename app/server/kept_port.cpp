#include "server/kept_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "core/atomic_file.hpp"
#include "core/own_file.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace {

// Whether nothing holds `port` on either loopback address now. The server's own bind can still
// lose a race for it, which the caller handles as a taken port.
bool portIsFree(std::uint16_t port) {
    const auto canBind = [port](int family) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return family == AF_INET6;  // no IPv6 here: nothing can hold ::1 either
        const int on = 1;                       // as the server binds: connections of the last run may linger
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bool free = false;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        } else {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_loopback;
            free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                   errno == EADDRNOTAVAIL;
        }
        ::close(fd);
        return free;
    };
    return canBind(AF_INET) && canBind(AF_INET6);
}

std::optional<unsigned> numberIn(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

PortRange portsToPickFrom(std::string_view ephemeralRange) {
    // The system's own range, from which every program that binds port 0 (and every outgoing
    // connection) takes ports: a kept port there is taken by chance sooner or later.
    unsigned low = 32768, high = 60999;
    const auto tab = ephemeralRange.find_first_of(" \t");
    if (tab != std::string_view::npos) {
        auto second = ephemeralRange.substr(tab);
        second.remove_prefix(std::min(second.find_first_not_of(" \t"), second.size()));
        second = second.substr(0, second.find_first_of(" \t\n"));
        const auto a = numberIn(ephemeralRange.substr(0, tab)), b = numberIn(second);
        if (a && b && *a <= *b && *b <= 65535) low = *a, high = *b;
    }
    // Below it and above the well-known services' ports (the development servers' 3000-9999
    // among them); else above it; else whatever lies below it.
    constexpr unsigned floor = 20000, enough = 1000;
    if (low >= floor + enough) return {floor, low - 1};
    if (high + enough <= 65535) return {high + 1, 65535};
    return {1024, std::max(1024u, low - 1)};
}

std::uint16_t preferredPort(const PortRange& range, std::string_view installation, unsigned attempt) {
    // FNV-1a: the same installation of the same user always gets the same ports to try.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : installation) hash = (hash ^ c) * 1099511628211ull;
    const std::uint64_t span = range.last - range.first + 1;
    return static_cast<std::uint16_t>(range.first + (hash + attempt * 7919ull) % span);
}

std::optional<std::uint16_t> keptPort(const std::filesystem::path& file) {
    // A link, a FIFO or a device put there is not a kept port; nor is anything longer than one.
    const auto text = readOwnFile(file, 16);
    if (!text) return std::nullopt;
    std::string_view line = *text;
    line = line.substr(0, line.find('\n'));
    const auto value = numberIn(line);
    if (!value || *value < 1024 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::expected<int, ServerError> startOnKeptPort(LocalServer& server, const TlsIdentity& identity,
                                                const std::filesystem::path& portFile) {
    ComponentLogger log{logName::fileServer};
    std::expected<int, ServerError> started = std::unexpected(ServerError{ServerError::Kind::listen, ""});
    if (const auto kept = keptPort(portFile)) {
        if (portIsFree(*kept)) started = server.start(identity, *kept);
        if (started) return started;
        // Never written over: the page's data stays with its origin and is found again at the
        // first start that has the port back; this run's origin is a stand-in.
        log.warn("Port " + std::to_string(*kept) +
                 " of the last run is taken: this run uses another one; the page's stored data of that "
                 "origin is kept for when the port is free again");
        return server.start(identity);
    }
    // A first start: a port of its own, out of the system's range, the same for this user and
    // installation each time it is chosen.
    const auto ranges = readOwnFile("/proc/sys/net/ipv4/ip_local_port_range", 64);
    const PortRange range = portsToPickFrom(ranges ? std::string_view(*ranges) : std::string_view());
    const std::string installation = std::to_string(::getuid()) + ":" + portFile.string();
    for (unsigned attempt = 0; attempt < 16 && !started; ++attempt)
        if (const auto port = preferredPort(range, installation, attempt); portIsFree(port))
            started = server.start(identity, port);
    if (!started) started = server.start(identity);
    if (started)
        if (const auto failed = writeFileAtomically(portFile, std::to_string(*started) + "\n"))
            log.warn("Cannot keep the port for the next run: " + failed.message());
    return started;
}

}  // namespace velquin
