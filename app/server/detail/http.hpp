#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include "server/byte_range.hpp"

namespace velquin::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using ServerStream = beast::ssl_stream<beast::tcp_stream>;
using ServerRequest = http::request<http::empty_body>;

// Sets the CORS headers that every response of the server carries.
template <class Fields>
void setCorsHeaders(Fields& fields) {
    fields.set("access-control-allow-origin", "*");
    fields.set("access-control-allow-headers", "Range");
    fields.set("access-control-allow-methods", "GET, HEAD, OPTIONS");
    fields.set("access-control-expose-headers", "Accept-Ranges, Content-Length, Content-Range");
}

// A plain-text answer (no body for HEAD, or for an empty text with `bodyless`).
boost::asio::awaitable<void> sendText(
    ServerStream& stream, const ServerRequest& request, http::status status, std::string_view text,
    std::optional<std::pair<std::string, std::string>> extra = std::nullopt);

// Status, Content-Range and length of a file response for the range asked for: the inclusive
// byte span to send, or nullopt when the response is a finished 416.
std::optional<std::pair<std::int64_t, std::int64_t>> applyRange(http::response<http::empty_body>& response,
                                                                const ByteRangeRequest& range,
                                                                std::int64_t length);

// An answer with headers only.
boost::asio::awaitable<void> sendEmpty(ServerStream& stream, const ServerRequest& request,
                                       http::status status);

}  // namespace velquin::detail
