#include "server/detail/loopback_listen.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <cerrno>

namespace velquin::detail {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

tcp::acceptor listening(asio::any_io_executor executor, const tcp::endpoint& endpoint,
                        boost::system::error_code& ec) {
    tcp::acceptor acceptor(executor);
    acceptor.open(endpoint.protocol(), ec);
    // The last run's connections may linger in TIME_WAIT on a kept port; on Linux this still
    // refuses a port that another socket listens on.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return acceptor;
}

}  // namespace

std::expected<std::vector<tcp::acceptor>, boost::system::error_code> bindLoopback(
    asio::any_io_executor executor, std::uint16_t port) {
    boost::system::error_code ec;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::vector<tcp::acceptor> bound;
        bound.push_back(listening(executor, {asio::ip::address_v4::loopback(), port}, ec));
        if (ec) return std::unexpected(ec);
        const std::uint16_t chosen = bound.front().local_endpoint().port();
        auto v6 = listening(executor, {asio::ip::address_v6::loopback(), chosen}, ec);
        if (!ec) {
            bound.push_back(std::move(v6));
            return bound;
        }
        if (ec.value() == EADDRNOTAVAIL || ec.value() == EAFNOSUPPORT) return bound;
        // Held on ::1 only: a port of the system's choosing is tried again, a kept one is taken.
        if (ec != asio::error::address_in_use || port != 0) return std::unexpected(ec);
    }
    return std::unexpected(ec);
}

}  // namespace velquin::detail
