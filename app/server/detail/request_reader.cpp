#include "server/detail/request_reader.hpp"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "server/client_origins.hpp"
#include "server/detail/host_field.hpp"

namespace velquin::detail {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool plainDecimal(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Transfer codings a sender may put before chunked; the body is never decoded here, but an
// unknown name means a coding this server cannot frame.
bool knownCoding(std::string_view name) {
    for (const std::string_view known : {"gzip", "x-gzip", "deflate", "compress", "x-compress"})
        if (name == known) return true;
    return false;
}

// True when the codings of every Transfer-Encoding field, in order, end in one "chunked".
bool chunkedLast(const http::fields& fields) {
    std::vector<std::string> codings;
    for (const auto& field : fields) {
        if (field.name() != http::field::transfer_encoding) continue;
        const std::string_view value = field.value();
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string_view element = trimmed(value.substr(start, comma - start));
            // Empty list elements are allowed and mean nothing (RFC 9110 §5.6.1).
            if (!element.empty())
                codings.push_back(asciiLower(trimmed(element.substr(0, element.find(';')))));
            start = comma + 1;
        }
    }
    if (codings.empty() || codings.back() != "chunked") return false;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i)
        if (!knownCoding(codings[i])) return false;
    return true;
}

// A client that sends "Expect: 100-continue" waits for a word before it sends its body (RFC 9110
// §10.1.1); an HTTP/1.0 client cannot mean it.
bool expectsContinue(const http::request_parser<DiscardedBody>::value_type& head) {
    if (head.version() < 11) return false;
    const auto it = head.find(http::field::expect);
    return it != head.end() && asciiLower(trimmed(it->value())) == "100-continue";
}

// A later minor version of HTTP/1 is read as 1.1, the highest this server speaks (RFC 9110
// §2.5): a message of 1.x is meant to be understood by any 1.1 recipient, but the parser knows
// only 1.0 and 1.1. `line` is the request line, its CRLF included.
void readAsHighestMinorVersion(char* line, std::size_t size) {
    constexpr std::string_view name = " HTTP/1.";
    while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r')) --size;
    if (size < name.size() + 1 || std::string_view(line + size - 1 - name.size(), name.size()) != name)
        return;
    if (line[size - 1] >= '2' && line[size - 1] <= '9') line[size - 1] = '1';
}

}  // namespace

void RequestReader::reset() {
    parser_.emplace();
    parser_->header_limit(headLimit);
    parser_->body_limit(bodyLimit);
    rawOrigin_.reset();
    rawHead_ = false;
    headChecked_ = false;
    started_ = false;
    lineSeen_ = false;
}

std::optional<RequestReader::Outcome> RequestReader::faultOf(
    const http::request_parser<DiscardedBody>::value_type& head) const {
    std::size_t hosts = 0, lengths = 0, codings = 0;
    std::string_view length, host;
    for (const auto& field : head) {
        switch (field.name()) {
            case http::field::host:
                ++hosts;
                host = field.value();
                break;
            case http::field::content_length:
                ++lengths;
                length = field.value();
                break;
            case http::field::transfer_encoding:
                ++codings;
                break;
            default:
                break;
        }
    }
    if (head.target().size() > targetLimit) return Outcome::targetTooLong;
    if (hosts > 1 || (hosts == 0 && head.version() >= 11)) return Outcome::malformed;
    if (hosts == 1 && !isHostFieldValue(host)) return Outcome::malformed;
    if (codings > 0) {
        // HTTP/1.0 has no transfer codings: such a message's framing is faulty (§6.1).
        if (lengths > 0 || head.version() < 11 || !chunkedLast(head)) return Outcome::malformed;
    } else if (lengths > 1 || (lengths == 1 && !plainDecimal(length))) {
        return Outcome::malformed;
    }
    return std::nullopt;
}

RequestReader::Outcome RequestReader::oversized(std::string_view unparsed) const {
    // The parser takes the request line once it is whole, or, after a first try at it, only
    // once the whole head is there: the line is either parsed or still at the front of the
    // buffer.
    std::size_t lineLength = parser_->get().target().size();
    if (lineLength == 0) lineLength = std::min(unparsed.find('\n'), unparsed.size());
    return lineLength > targetLimit ? Outcome::targetTooLong : Outcome::headTooLarge;
}

RequestReader::Outcome RequestReader::refuse(Outcome fault, std::string_view unparsed) {
    const auto& fields = parser_->get();
    if (const auto it = fields.find(http::field::origin); it != fields.end())
        rawOrigin_.emplace(it->value());
    else if (const auto origin = originInRawHead(unparsed))
        rawOrigin_.emplace(*origin);
    // The request line is either parsed or still at the front of what is left.
    rawHead_ = fields.method() == http::verb::head || unparsed.starts_with("HEAD ");
    return fault;
}

RequestReader::Outcome RequestReader::parse(beast::flat_buffer& buffer) {
    while (buffer.size() > 0) {
        if (!started_) {
            // Empty lines before a request line are skipped (RFC 9112 §2.2): some clients end a
            // POST's body with an extra CRLF.
            const std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
            const std::size_t blank = std::min(bytes.find_first_not_of("\r\n"), bytes.size());
            // A CR at the very end may still turn out to start "\r\n": it waits for its LF.
            const std::size_t skipped = blank == bytes.size() && bytes.back() == '\r' ? blank - 1 : blank;
            buffer.consume(skipped);
            if (blank == bytes.size()) return Outcome::needMore;
            started_ = true;
        }
        if (!lineSeen_) {
            char* const bytes = static_cast<char*>(buffer.data().data());
            const std::string_view text(bytes, buffer.size());
            if (const std::size_t end = text.find('\n'); end != std::string_view::npos) {
                lineSeen_ = true;
                readAsHighestMinorVersion(bytes, end + 1);
            }
        }
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer.data(), ec);
        if (ec == http::error::body_limit) {
            // The fields are all parsed; the body is never read.
            if (auto fault = faultOf(parser_->get())) return refuse(*fault);
            return Outcome::bodyUnread;
        }
        if (ec && ec != http::error::need_more) {
            // The parser keeps the fields it has taken so far; the rest of the head is still in
            // the buffer.
            const std::string_view rest(static_cast<const char*>(buffer.data().data()), buffer.size());
            return refuse(ec == http::error::header_limit ? oversized(rest) : Outcome::malformed, rest);
        }
        buffer.consume(used);
        if (parser_->is_header_done() && !headChecked_) {
            headChecked_ = true;
            if (auto fault = faultOf(parser_->get())) return refuse(*fault);
            // Nothing served here takes a body: a client that waits before it sends one gets
            // the final answer at once.
            if (!parser_->is_done() && expectsContinue(parser_->get())) return Outcome::bodyUnread;
        }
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
