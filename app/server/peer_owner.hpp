#pragma once
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>

namespace velquin {

// Asks the kernel who owns the far end of a loopback TCP connection. It names exactly one
// socket, by both addresses and both ports, through the socket-diagnostics netlink query (what
// `ss` uses): a constant-time look-up, where scanning the socket table per connection let a
// flood of connections stall the loop, and matching on ports alone let another user's socket
// on 127.0.0.2 with our client's port pass for ours. Logic thread only.
class PeerOwnerQuery {
  public:
    PeerOwnerQuery();
    ~PeerOwnerQuery();
    PeerOwnerQuery(const PeerOwnerQuery&) = delete;
    PeerOwnerQuery& operator=(const PeerOwnerQuery&) = delete;

    // The user owning the established socket whose local end is `peer` and whose remote end is
    // `server` (the connection as the peer sees it); nullopt when there is no such socket or
    // the kernel cannot be asked. IPv4 and IPv6.
    std::optional<uid_t> ownerOf(const boost::asio::ip::tcp::endpoint& peer,
                                 const boost::asio::ip::tcp::endpoint& server);

  private:
    int fd_;
    std::uint32_t sequence_ = 0;
};

}  // namespace velquin
