#include "server/kept_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>

#include "core/atomic_file.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace {

// Whether nothing holds `port` on the loopback address now. The server's own bind can still
// lose a race for it, which the caller handles as a taken port.
bool portIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int reuse = 1;  // as the server binds: connections of the last run may linger
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::optional<std::uint16_t> keptPort(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1024 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::expected<int, ServerError> startOnKeptPort(LocalServer& server, const TlsIdentity& identity,
                                                const std::filesystem::path& portFile) {
    ComponentLogger log{logName::fileServer};
    std::expected<int, ServerError> started = std::unexpected(ServerError{ServerError::Kind::listen, ""});
    if (const auto kept = keptPort(portFile)) {
        if (portIsFree(*kept)) started = server.start(identity, *kept);
        if (!started)
            log.warn("Port " + std::to_string(*kept) +
                     " of the last run is taken: a new one is used, and the page's stored data of that "
                     "origin is not reached");
    }
    if (!started) started = server.start(identity);
    if (started)
        if (const auto failed = writeFileAtomically(portFile, std::to_string(*started) + "\n"))
            log.warn("Cannot keep the port for the next run: " + failed.message());
    return started;
}

}  // namespace velquin
