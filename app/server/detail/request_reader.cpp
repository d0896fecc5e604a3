#include "server/detail/request_reader.hpp"

#include <boost/beast/http/error.hpp>
#include <string_view>

#include "server/client_origins.hpp"

namespace velquin::detail {

void RequestReader::reset() {
    parser_.emplace();
    parser_->header_limit(headLimit);
    parser_->body_limit(bodyLimit);
    rawOrigin_.reset();
}

RequestReader::Outcome RequestReader::parse(beast::flat_buffer& buffer) {
    while (buffer.size() > 0) {
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer.data(), ec);
        if (ec == http::error::body_limit) return Outcome::bodyUnread;  // the fields are all parsed
        if (ec && ec != http::error::need_more) {
            // The parser keeps the fields it has taken so far; the rest of the head is still in
            // the buffer.
            const auto& fields = parser_->get();
            const std::string_view rest(static_cast<const char*>(buffer.data().data()), buffer.size());
            if (const auto it = fields.find(http::field::origin); it != fields.end())
                rawOrigin_.emplace(it->value());
            else if (const auto origin = originInRawHead(rest))
                rawOrigin_.emplace(*origin);
            return ec == http::error::header_limit ? Outcome::headTooLarge : Outcome::malformed;
        }
        buffer.consume(used);
        if (parser_->is_done()) return Outcome::request;
        // Nothing served here takes a chunked body, and Boost 1.81's parser asserts on a final
        // chunk whose trailer arrives a byte or two at a time (fixed in Beast after 1.85, pull
        // request 2861): such a body is not read at all. Until then, this check stays.
        if (parser_->is_header_done() && parser_->chunked()) return Outcome::bodyUnread;
        if (ec || used == 0) break;
    }
    // Beast reports an oversized head only once it has that many bytes without an end.
    return Outcome::needMore;
}

ServerRequest RequestReader::take() {
    ServerRequest request = parser_->release();
    reset();
    return request;
}

}  // namespace velquin::detail
