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

using velquin::detail::RequestReader;

namespace {

// What the server does with a request it has read, short of touching files.
void answer(const velquin::detail::ServerRequest& request, const std::vector<std::string>& ours) {
    std::optional<std::string_view> origin;
    if (const auto it = request.find(boost::beast::http::field::origin); it != request.end())
        origin = it->value();
    const auto granted = velquin::corsAllowOrigin(origin, ours);
    // "*" only without an Origin; with one, nothing or our own origin.
    if (origin ? granted && *granted != "https://localhost:4000" : granted != "*") __builtin_trap();
    const std::string_view target = request.target();
    (void)velquin::strictPercentDecode(target.substr(0, target.find('?')));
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
