#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <vector>

namespace velquin::detail {

// Listening sockets on both loopback addresses, 127.0.0.1 and ::1, on `port` (0: one the system
// picks that is free on both). "localhost" names both and WebKit tries ::1 first: a port that
// either address has taken is taken. A system without IPv6 loopback gets 127.0.0.1 alone, as
// nothing can answer on ::1 there either. Logic thread only.
std::expected<std::vector<boost::asio::ip::tcp::acceptor>, boost::system::error_code> bindLoopback(
    boost::asio::any_io_executor executor, std::uint16_t port);

}  // namespace velquin::detail
