#pragma once
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// A request body read only to be dropped: nothing served here takes one, but a POST with a body
// must still be answered and leave the connection in step for the next request.
struct DiscardedBody {
    struct value_type {};
    struct reader {
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            return beast::buffer_bytes(buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }
    };
};

using ServerRequest = http::request<DiscardedBody>;

// Requests read off one connection, one after another, with the server's limits.
class RequestReader {
  public:
    static constexpr std::size_t headLimit = 16 * 1024;
    // A longer request target is answered 414, as nginx does past its 8 KiB line buffers.
    static constexpr std::size_t targetLimit = 8 * 1024;
    static constexpr std::uint64_t bodyLimit = 64 * 1024;

    enum class Outcome {
        request,        // a whole request: take it with `take`
        needMore,       // read more bytes into the buffer and call again
        headTooLarge,   // 431; the connection cannot be read on
        targetTooLong,  // 414; likewise
        malformed,      // 400 (includes framing that two parsers could read differently); likewise
        bodyUnread,     // `take` gives the head; answer it and close, the body is never read
                        // (also at once for a client that waits for "100 Continue")
    };

    RequestReader() { reset(); }

    // Parses what `buffer` holds and consumes what belongs to the request.
    Outcome parse(beast::flat_buffer& buffer);
    // The request after `request` or `bodyUnread`; the reader then waits for the next one.
    ServerRequest take();
    // After `headTooLarge`, `targetTooLong` or `malformed`: the Origin field found in what was
    // read of the head, and whether the request line read so far is a HEAD's (its answer then
    // has no body).
    const std::optional<std::string>& rawOrigin() const { return rawOrigin_; }
    bool rawHead() const { return rawHead_; }

  private:
    void reset();
    // What is wrong with a head the parser took: framing other than none, one plain
    // Content-Length, or chunked last (RFC 9112 §6.1, §6.3: read any other way, its body would
    // be read as the next request); no Host, two, or one that names no host (§3.2); an overlong
    // target.
    std::optional<Outcome> faultOf(const http::request_parser<DiscardedBody>::value_type& head) const;
    // After the parser gave up on an oversized head: 414 when it is the request line that
    // does not fit, else 431.
    Outcome oversized(std::string_view unparsed) const;
    // `fault`, after keeping the Origin and the method of the head that has them, for the
    // answer's CORS rule and its body; `unparsed` is what the parser has not taken.
    Outcome refuse(Outcome fault, std::string_view unparsed = {});

    std::optional<http::request_parser<DiscardedBody>> parser_;
    std::optional<std::string> rawOrigin_;
    bool rawHead_ = false;
    bool headChecked_ = false;
    bool started_ = false;   // a byte of the request line has gone to the parser
    bool lineSeen_ = false;  // the whole request line is in (its version read)
};

}  // namespace velquin::detail
