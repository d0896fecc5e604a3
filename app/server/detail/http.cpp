#include "server/detail/http.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace velquin::detail {

namespace asio = boost::asio;

asio::awaitable<void> sendText(ServerStream& stream, const ServerRequest& request, http::status status,
                               std::string_view text,
                               std::optional<std::pair<std::string, std::string>> extra) {
    http::response<http::string_body> response(status, request.version());
    setCorsHeaders(response);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (extra) response.set(extra->first, extra->second);
    response.keep_alive(request.keep_alive());
    response.body() = std::string(text);
    response.prepare_payload();
    if (request.method() == http::verb::head) {
        http::response_serializer<http::string_body> serializer(response);
        co_await http::async_write_header(stream, serializer, asio::use_awaitable);
    } else {
        co_await http::async_write(stream, response, asio::use_awaitable);
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> applyRange(http::response<http::empty_body>& response,
                                                                const ByteRangeRequest& range,
                                                                std::int64_t length) {
    if (range.kind == ByteRangeRequest::Kind::unsatisfiable) {
        response.result(http::status::range_not_satisfiable);
        response.set(http::field::content_range, "bytes */" + std::to_string(length));
        response.content_length(0);
        return std::nullopt;
    }
    if (range.kind == ByteRangeRequest::Kind::whole)
        return std::make_pair<std::int64_t, std::int64_t>(0, length - 1);
    response.result(http::status::partial_content);
    response.set(http::field::content_range, "bytes " + std::to_string(range.start) + "-" +
                                                 std::to_string(range.end) + "/" + std::to_string(length));
    return std::make_pair(range.start, range.end);
}

asio::awaitable<void> sendEmpty(ServerStream& stream, const ServerRequest& request, http::status status) {
    http::response<http::empty_body> response(status, request.version());
    setCorsHeaders(response);
    response.keep_alive(request.keep_alive());
    response.content_length(0);
    co_await http::async_write(stream, response, asio::use_awaitable);
}

}  // namespace velquin::detail
