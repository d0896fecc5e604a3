#include "server/detail/http.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <iterator>

#include "server/detail/http_date.hpp"

namespace velquin::detail {

namespace asio = boost::asio;

// Not a coroutine itself: the write's own frame is the only one allocated.
asio::awaitable<void> Connection::write(const char* bytes, std::size_t size) {
    expiresAfter(std::chrono::seconds(60));
    return stream.writeAll(bytes, size);
}

char* Connection::answerBuffer(std::size_t size) {
    if (size > answerCapacity_) {
        // Uninitialised: every byte is read or written into before it is sent.
        answer_.reset(new char[size]);
        answerCapacity_ = size;
    }
    return answer_.get();
}

asio::awaitable<void> watchdog(Connection& connection) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_at(connection.deadline);
        co_await timer.async_wait(asio::use_awaitable);
        if (Connection::Clock::now() >= connection.deadline) break;
    }
    // Whatever the session waits for fails now, and the session ends.
    boost::system::error_code ignored;
    connection.stream.socket().cancel(ignored);
    connection.stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

namespace {

// Long enough for a client to read an answer and stop sending; a client that goes on is cut off.
constexpr auto lingerTime = std::chrono::seconds(5);
constexpr std::size_t lingerBytes = 8 * 1024 * 1024;
constexpr std::size_t lingerChunk = 64 * 1024;

// Reads and drops what arrives until the client ends its stream or `lingerBytes` have come.
asio::awaitable<void> drain(asio::ip::tcp::socket& socket, char* sink) {
    for (std::size_t dropped = 0; dropped < lingerBytes;) {
        const auto [error, got] = co_await socket.async_read_some(asio::buffer(sink, lingerChunk),
                                                                  asio::as_tuple(asio::use_awaitable));
        if (error) co_return;  // most often the client's end of the stream
        dropped += got;
    }
}

}  // namespace

asio::awaitable<void> lingeringClose(Connection& connection) {
    using namespace asio::experimental::awaitable_operators;
    connection.stream.shutdown();
    auto& socket = connection.stream.socket();
    boost::system::error_code ec;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, lingerTime);
    co_await (drain(socket, connection.answerBuffer(lingerChunk)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
}

namespace {

void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

}  // namespace

ResponseHead::ResponseHead(http::status status, const ServerRequest& request, Connection& connection)
    : status_(status),
      version_(request.version()),
      keepAlive_(request.keep_alive()),
      fields_(connection.headFields),
      out_(connection.headText) {
    fields_.clear();
}

ResponseHead::ResponseHead(http::status status, Connection& connection)
    : status_(status),
      version_(11),
      keepAlive_(false),
      fields_(connection.headFields),
      out_(connection.headText) {
    fields_.clear();
}

void ResponseHead::set(std::string_view name, std::string_view value) {
    fields_.append(name).append(": ").append(value).append("\r\n");
}

void ResponseHead::setContentRange(std::optional<std::pair<std::int64_t, std::int64_t>> span,
                                   std::int64_t length) {
    fields_.append("Content-Range: bytes ");
    if (span) {
        appendNumber(fields_, static_cast<std::uint64_t>(span->first));
        fields_.push_back('-');
        appendNumber(fields_, static_cast<std::uint64_t>(span->second));
    } else {
        fields_.push_back('*');
    }
    fields_.push_back('/');
    appendNumber(fields_, static_cast<std::uint64_t>(length));
    fields_.append("\r\n");
}

std::string& ResponseHead::text(std::uint64_t contentLength) {
    out_.clear();
    out_.append("HTTP/1.1 ");
    appendNumber(out_, static_cast<unsigned>(status_));
    out_.append(" ").append(http::obsolete_reason(status_)).append("\r\n").append(fields_);
    // A 204 or 304 has no body, and a length field would announce one.
    if (status_ != http::status::no_content && status_ != http::status::not_modified) {
        out_.append("Content-Length: ");
        appendNumber(out_, contentLength);
        out_.append("\r\n");
    }
    // HTTP/1.0's rule: the connection closes unless the request asked to keep it.
    if (!keepAlive_) out_.append("Connection: close\r\n");
    if (version_ < 11 && keepAlive_) out_.append("Connection: keep-alive\r\n");
    out_.append("\r\n");
    return out_;
}

void setCommonHeaders(ResponseHead& head, const Connection& connection) {
    head.set("Date", threadDateCache().now());
    // A file is what its name says it is: no type sniffed from the bytes can turn it into a
    // document or a script.
    head.set("X-Content-Type-Options", "nosniff");
    head.raw(connection.routeFields);
    if (connection.allowOrigin) head.set("access-control-allow-origin", *connection.allowOrigin);
    // The grant depends on the Origin: a cache must not hand one site's answer to another.
    head.set("vary", "Origin");
    head.set("access-control-allow-headers", "Range");
    head.set("access-control-allow-methods", "GET, HEAD, OPTIONS");
    head.set("access-control-expose-headers", "Accept-Ranges, Content-Length, Content-Range");
}

asio::awaitable<void> sendText(Connection& connection, const ServerRequest& request, http::status status,
                               std::string_view text,
                               std::optional<std::pair<std::string, std::string>> extra) {
    ResponseHead head(status, request, connection);
    setCommonHeaders(head, connection);
    head.set("Content-Type", "text/plain; charset=utf-8");
    if (extra) head.set(extra->first, extra->second);
    std::string& out = head.text(text.size());
    if (request.method() != http::verb::head) out.append(text);
    co_await connection.write(out.data(), out.size());
}

std::optional<std::pair<std::int64_t, std::int64_t>> applyRange(ResponseHead& head,
                                                                const ByteRangeRequest& range,
                                                                std::int64_t length) {
    if (range.kind == ByteRangeRequest::Kind::unsatisfiable) {
        head.setStatus(http::status::range_not_satisfiable);
        head.setContentRange(std::nullopt, length);
        return std::nullopt;
    }
    if (range.kind == ByteRangeRequest::Kind::whole)
        return std::make_pair<std::int64_t, std::int64_t>(0, length - 1);
    head.setStatus(http::status::partial_content);
    head.setContentRange(std::make_pair(range.start, range.end), length);
    return std::make_pair(range.start, range.end);
}

asio::awaitable<void> sendEmpty(Connection& connection, const ServerRequest& request, http::status status,
                                std::optional<std::pair<std::string_view, std::string_view>> extra) {
    ResponseHead head(status, request, connection);
    setCommonHeaders(head, connection);
    if (extra) head.set(extra->first, extra->second);
    const std::string& out = head.text(0);
    co_await connection.write(out.data(), out.size());
}

asio::awaitable<void> sendUnreadable(Connection& connection, http::status status, std::string_view text,
                                     bool headRequest) {
    ResponseHead head(status, connection);
    setCommonHeaders(head, connection);
    head.set("Content-Type", "text/plain; charset=utf-8");
    std::string& out = head.text(text.size());
    // An answer to HEAD never has a body, whatever its status: a client would read the text as
    // the start of the next answer.
    if (!headRequest) out.append(text);
    co_await connection.write(out.data(), out.size());
}

}  // namespace velquin::detail
