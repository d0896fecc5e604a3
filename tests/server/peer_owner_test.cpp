#include "server/peer_owner.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

namespace velquin {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A connection made here on `address`: the client's end and the server's accepted end.
struct Connected {
    Connected(asio::io_context& io, const asio::ip::address& address)
        : listener(io), client(io), accepted(io) {
        listener.open(address.is_v4() ? tcp::v4() : tcp::v6());
        listener.bind({address, 0});
        listener.listen();
        client.connect(listener.local_endpoint());
        listener.accept(accepted);
    }
    tcp::acceptor listener;
    tcp::socket client, accepted;
};

TEST(PeerOwner, FindsExactlyTheConnectionNamed) {
    asio::io_context io;
    PeerOwnerQuery query;
    for (const char* text : {"127.0.0.1", "::1"}) {
        const auto address = asio::ip::make_address(text);
        Connected c(io, address);
        // The server sees the peer at the client's local end.
        const tcp::endpoint peer = c.accepted.remote_endpoint(), server = c.accepted.local_endpoint();
        ASSERT_EQ(peer, c.client.local_endpoint());
        EXPECT_EQ(query.ownerOf(peer, server), ::geteuid()) << text;

        // The same ports with another address on either side name no socket: a look-alike
        // connection from 127.0.0.2 must not pass for this one.
        const auto other = asio::ip::make_address(address.is_v4() ? "127.0.0.2" : "::2");
        EXPECT_FALSE(query.ownerOf({other, peer.port()}, server)) << text;
        EXPECT_FALSE(query.ownerOf(peer, {other, server.port()})) << text;
        EXPECT_FALSE(query.ownerOf({address, static_cast<unsigned short>(peer.port() + 1)}, server)) << text;
        EXPECT_FALSE(query.ownerOf(peer, {address, static_cast<unsigned short>(server.port() + 1)})) << text;
        // A listening socket is nobody's connection.
        EXPECT_FALSE(query.ownerOf(c.listener.local_endpoint(), {address, 0})) << text;
        // Families must agree.
        EXPECT_FALSE(query.ownerOf(
            peer, {asio::ip::make_address(address.is_v4() ? "::1" : "127.0.0.1"), server.port()}))
            << text;
        c.client.close();
        EXPECT_FALSE(query.ownerOf(peer, server)) << text << " after the client closed";
    }
}

TEST(PeerOwner, ManyQueriesOnOneSocket) {
    asio::io_context io;
    PeerOwnerQuery query;
    Connected c(io, asio::ip::make_address("127.0.0.1"));
    const tcp::endpoint peer = c.accepted.remote_endpoint(), server = c.accepted.local_endpoint();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(query.ownerOf(peer, server), ::geteuid()) << i;
        ASSERT_FALSE(query.ownerOf({peer.address(), static_cast<unsigned short>(peer.port() ^ 1)}, server))
            << i;
    }
}

}  // namespace
}  // namespace velquin
