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
    };

    RequestReader() { reset(); }

    // Parses what `buffer` holds and consumes what belongs to the request.
    Outcome parse(beast::flat_buffer& buffer);
    // The request after `request` or `bodyUnread`; the reader then waits for the next one.
    ServerRequest take();
    // After `headTooLarge`, `targetTooLong` or `malformed`: the Origin field found in what was
    // read of the head.
    const std::optional<std::string>& rawOrigin() const { return rawOrigin_; }

  private:
    void reset();
    // What is wrong with a head the parser took: framing other than none, one plain
    // Content-Length, or chunked last (RFC 9112 §6.1, §6.3: read any other way, its body would
    // be read as the next request); no Host or two (§3.2); an overlong target.
    std::optional<Outcome> faultOf(const http::request_parser<DiscardedBody>::value_type& head) const;
    // After the parser gave up on an oversized head: 414 when it is the request line that
    // does not fit, else 431.
    Outcome oversized(std::string_view unparsed) const;
    // `fault`, after keeping the Origin of the head that has it, for the answer's CORS rule.
    Outcome refuse(Outcome fault);

    std::optional<http::request_parser<DiscardedBody>> parser_;
    std::optional<std::string> rawOrigin_;
    bool headChecked_ = false;
};

}  // namespace velquin::detail
