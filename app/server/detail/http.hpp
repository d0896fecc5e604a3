#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/byte_range.hpp"
#include "server/detail/request_reader.hpp"
#include "server/detail/tls_socket.hpp"

namespace velquin::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// One client connection: the TLS stream and the time by which its current step must finish.
// The deadline is a plain value checked by one watchdog timer per connection, so moving it on
// costs nothing per read or write.
struct Connection {
    using Clock = std::chrono::steady_clock;

    Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls)
        : stream(std::move(socket), tls.native_handle()) {}

    // The steady clock as of the kernel's last tick (CLOCK_MONOTONIC_COARSE, the clock
    // steady_clock reads, without reading the hardware counter): deadlines of seconds need no
    // finer time, and it is read several times per request.
    static Clock::time_point coarseNow() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return Clock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }

    void expiresAfter(Clock::duration d) { deadline = coarseNow() + d; }

    // Writes all of `bytes`, allowing the client a minute to take them.
    boost::asio::awaitable<void> write(const char* bytes, std::size_t size);
    // Room for `size` bytes of an answer, kept for the connection's next answers: a connection
    // that serves many files allocates once, not per request.
    char* answerBuffer(std::size_t size);

    TlsSocket stream;
    Clock::time_point deadline = Clock::now();
    // What the request being answered is granted as "access-control-allow-origin"; none for a
    // site that is not ours.
    std::optional<std::string> allowOrigin;
    // Header lines that every answer to the current request carries because of its route
    // (`sandboxFields`, or none).
    std::string_view routeFields;
    // The text of the answer's head, reused from one answer to the next.
    std::string headFields;
    std::string headText;

  private:
    std::unique_ptr<char[]> answer_;
    std::size_t answerCapacity_ = 0;
};

// Closes the connection once its deadline passes; runs beside the connection's session.
boost::asio::awaitable<void> watchdog(Connection& connection);

// Ends a connection the server has decided to close, the way nginx's lingering close does: the
// sending side is shut, then what the client still sends (the rest of a body that was never
// read) is read and dropped for a bounded time and size. Closing with unread bytes would make
// the system answer them with a reset, which can destroy the answer before the client reads it.
boost::asio::awaitable<void> lingeringClose(Connection& connection);

// The route header of everything served from the user's files rather than the portal's own
// bundle: a document from there (a downloaded lesson, any file reached by path) may run its
// scripts, but in an opaque origin of its own, never with the portal's rights. Browsers apply it
// to documents only; images, media, fonts and fetches of the portal are unaffected.
// What a page of another origin could read of a file it includes is kept from it by
// Cross-Origin-Resource-Policy (the sandbox guards documents, not what a page includes); the
// answers to a page of our own in an opaque origin (a lesson's images) go without it, as that
// origin is never the same as ours.
inline constexpr std::string_view sandboxFields =
    "Content-Security-Policy: sandbox allow-scripts allow-forms allow-modals\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n";
inline constexpr std::string_view sandboxFieldsForOwnPage =
    "Content-Security-Policy: sandbox allow-scripts allow-forms allow-modals\r\n";
inline constexpr std::string_view portalFields = "Cross-Origin-Resource-Policy: same-origin\r\n";

// The status line and header fields of an answer, written out as one piece of text so that the
// head and the start of the body leave in the same TLS record. Built in the connection's own
// strings, so that an answer allocates nothing once the connection has served one.
class ResponseHead {
  public:
    ResponseHead(http::status status, const ServerRequest& request, Connection& connection);
    // For a request that could not be read: the connection closes.
    ResponseHead(http::status status, Connection& connection);
    void setStatus(http::status status) { status_ = status; }
    void set(std::string_view name, std::string_view value);
    // Whole header lines, each ending in CRLF.
    void raw(std::string_view lines) { fields_.append(lines); }
    // "bytes first-last/length", or "bytes */length" without a span.
    void setContentRange(std::optional<std::pair<std::int64_t, std::int64_t>> span, std::int64_t length);
    // The whole head, in the connection's string (a body may be appended to it). The status line
    // says HTTP/1.1 whatever the request's version (RFC 9110 §2.5); the head closes with the
    // Content-Length (never on a 204 or 304) and, where needed, the Connection field.
    std::string& text(std::uint64_t contentLength);

  private:
    http::status status_;
    unsigned version_;  // the request's
    bool keepAlive_;
    std::string& fields_;
    std::string& out_;
};

// Sets what every response of the server carries: Date, nosniff, the route's fields, and the
// CORS headers, whose origin is granted only as the connection's current request allows.
void setCommonHeaders(ResponseHead& head, const Connection& connection);

// A plain-text answer (no body for HEAD).
boost::asio::awaitable<void> sendText(
    Connection& connection, const ServerRequest& request, http::status status, std::string_view text,
    std::optional<std::pair<std::string, std::string>> extra = std::nullopt);

// Status, Content-Range and length of a file response for the range asked for: the inclusive
// byte span to send, or nullopt when the response is a 416.
std::optional<std::pair<std::int64_t, std::int64_t>> applyRange(ResponseHead& head,
                                                                const ByteRangeRequest& range,
                                                                std::int64_t length);

// An answer with headers only.
boost::asio::awaitable<void> sendEmpty(
    Connection& connection, const ServerRequest& request, http::status status,
    std::optional<std::pair<std::string_view, std::string_view>> extra = {});

// The plain-text answer to a request that could not be read (400, 414, 431), without its text
// when the request line was a HEAD's; the connection closes.
boost::asio::awaitable<void> sendUnreadable(Connection& connection, http::status status,
                                            std::string_view text, bool head = false);

}  // namespace velquin::detail
