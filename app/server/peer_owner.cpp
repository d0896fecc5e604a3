#include "server/peer_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velquin {

namespace {

// The address in the layout of inet_diag_sockid: network byte order, IPv4 in the first word.
void copyAddress(const boost::asio::ip::address& address, __be32 (&out)[4]) {
    std::memset(out, 0, sizeof out);
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    }
}

// An IPv6 socket that reached an IPv4 address holds it as ::ffff:a.b.c.d.
bool sameAddress(const __be32 (&found)[4], int family, const __be32 (&asked)[4], int askedFamily) {
    if (family == askedFamily) return std::memcmp(found, asked, sizeof found) == 0;
    return family == AF_INET6 && askedFamily == AF_INET && found[0] == 0 && found[1] == 0 &&
           found[2] == htonl(0xffff) && found[3] == asked[0];
}

bool sameSocket(const inet_diag_msg& found, const inet_diag_req_v2& asked) {
    return found.id.idiag_sport == asked.id.idiag_sport && found.id.idiag_dport == asked.id.idiag_dport &&
           sameAddress(found.id.idiag_src, found.idiag_family, asked.id.idiag_src, asked.sdiag_family) &&
           sameAddress(found.id.idiag_dst, found.idiag_family, asked.id.idiag_dst, asked.sdiag_family);
}

}  // namespace

PeerOwnerQuery::PeerOwnerQuery() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

PeerOwnerQuery::~PeerOwnerQuery() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<uid_t> PeerOwnerQuery::ownerOf(const boost::asio::ip::tcp::endpoint& peer,
                                             const boost::asio::ip::tcp::endpoint& server) {
    if (fd_ < 0 || peer.address().is_v4() != server.address().is_v4()) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump of the table
    request.header.nlmsg_seq = ++sequence_;
    request.body.sdiag_family = peer.address().is_v4() ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << TCP_ESTABLISHED;
    // The kernel looks the socket up as a packet from `dst` to `src` would be: src is the
    // peer's own end.
    request.body.id.idiag_sport = htons(peer.port());
    request.body.id.idiag_dport = htons(server.port());
    copyAddress(peer.address(), request.body.id.idiag_src);
    copyAddress(server.address(), request.body.id.idiag_dst);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return std::nullopt;
    // The kernel answers inside sendto(), so the reply is already queued; never wait for one.
    alignas(nlmsghdr) char reply[8192];
    for (;;) {
        const ssize_t got = ::recv(fd_, reply, sizeof reply, MSG_DONTWAIT);
        if (got <= 0) return std::nullopt;
        auto length = static_cast<unsigned>(got);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_seq != sequence_) continue;  // a late answer to an earlier question
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;  // NLMSG_ERROR: no such socket
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            // A listener or a closing socket at that address is not a client that can read.
            if (found->idiag_state != TCP_ESTABLISHED || !sameSocket(*found, request.body))
                return std::nullopt;
            return static_cast<uid_t>(found->idiag_uid);
        }
    }
}

}  // namespace velquin
