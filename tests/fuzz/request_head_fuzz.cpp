// Request heads as the loopback server reads them off a connection: the bytes arrive in pieces,
// requests follow one another, and whatever the parser stops at is answered with the CORS rule.
// Input: byte 0 sets the piece size, byte 1 how many times the rest repeats (so that a short
// input can still run past the head limit), the rest is the stream.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/percent_encoding.hpp"
#include "server/client_origins.hpp"
#include "server/detail/request_reader.hpp"
#include "server/request_resolver.hpp"

using velquin::detail::RequestReader;

namespace {

// A request the reader let through has framing that every reader agrees on: one Host (none
// only before HTTP/1.1), and no body, one plain Content-Length, or chunked last without one.
void checkFraming(const velquin::detail::ServerRequest& request) {
    namespace http = boost::beast::http;
    std::size_t hosts = 0, lengths = 0, codings = 0;
    for (const auto& field : request) {
        if (field.name() == http::field::host) ++hosts;
        if (field.name() == http::field::content_length) {
            ++lengths;
            for (const char c : field.value())
                if (c < '0' || c > '9') __builtin_trap();
        }
        if (field.name() == http::field::transfer_encoding) ++codings;
    }
    if (hosts > 1 || (hosts == 0 && request.version() >= 11)) __builtin_trap();
    if (lengths > 1 || (codings > 0 && (lengths > 0 || request.version() < 11))) __builtin_trap();
    if (request.target().size() > RequestReader::targetLimit) __builtin_trap();
}

// What the server does with a request it has read, short of touching files.
void answer(const velquin::detail::ServerRequest& request, const std::vector<std::string>& ours) {
    checkFraming(request);
    std::optional<std::string_view> origin;
    if (const auto it = request.find(boost::beast::http::field::origin); it != request.end())
        origin = it->value();
    const auto granted = velquin::corsAllowOrigin(origin, ours);
    // "*" only without an Origin; with one, nothing or our own origin.
    if (origin ? granted && *granted != "https://localhost:4000" : granted != "*") __builtin_trap();
    std::string storage;
    const auto target = velquin::originFormOf(request.target(), storage);
    if (!target) return;
    if (!target->starts_with('/')) __builtin_trap();
    const std::string_view path = target->substr(0, target->find('?'));
    const auto decoded = velquin::strictPercentDecode(path);
    // What passes the control-character check decodes to a path the system reads whole.
    if (decoded && !velquin::hasControlCharacter(path))
        for (const char c : *decoded)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = data[0] % 64 == 0 ? 16 * 1024 : data[0] % 64;
    const int repeats = 1 + data[1] % 8;
    std::string stream;
    for (int i = 0; i < repeats; ++i) stream.append(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<std::string> ours = velquin::clientOrigins(4000, {});

    RequestReader reader;
    boost::beast::flat_buffer buffer;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(piece, stream.size() - at);
        auto space = buffer.prepare(n);
        std::memcpy(space.data(), stream.data() + at, n);
        buffer.commit(n);
        at += n;
        for (;;) {
            const auto outcome = reader.parse(buffer);
            if (outcome == RequestReader::Outcome::needMore) {
                // What waits for the rest of a head stays within the limit and one piece.
                if (buffer.size() > RequestReader::headLimit + piece) __builtin_trap();
                break;
            }
            if (outcome == RequestReader::Outcome::request) {
                answer(reader.take(), ours);
                continue;
            }
            if (outcome == RequestReader::Outcome::bodyUnread) {
                answer(reader.take(), ours);
            } else if (const auto& origin = reader.rawOrigin()) {
                (void)velquin::corsAllowOrigin(*origin, ours);
            }
            return 0;  // the server closes the connection here
        }
    }
    return 0;
}
