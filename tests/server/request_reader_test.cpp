#include "server/detail/request_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::detail {
namespace {

using Outcome = RequestReader::Outcome;

// What the reader makes of `bytes` handed over in pieces of `step`: the outcomes in order, with
// the method and target of each request taken.
std::vector<std::string> readAll(const std::string& bytes, std::size_t step) {
    RequestReader reader;
    beast::flat_buffer buffer;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(step, bytes.size() - at);
        auto space = buffer.prepare(n);
        std::memcpy(space.data(), bytes.data() + at, n);
        buffer.commit(n);
        at += n;
        for (;;) {
            const Outcome outcome = reader.parse(buffer);
            if (outcome == Outcome::needMore) break;
            if (outcome == Outcome::request || outcome == Outcome::bodyUnread) {
                const ServerRequest request = reader.take();
                seen.push_back(std::string(outcome == Outcome::request ? "" : "unread ") +
                               std::string(request.method_string()) + " " + std::string(request.target()));
                if (outcome == Outcome::request) continue;
            } else {
                seen.push_back(outcome == Outcome::headTooLarge    ? "431"
                               : outcome == Outcome::targetTooLong ? "414"
                                                                   : "400");
                if (reader.rawOrigin()) seen.back() += " " + *reader.rawOrigin();
            }
            return seen;
        }
    }
    return seen;
}

TEST(RequestReader, HeadsAndBodiesInStep) {
    const std::string big(20000, 'a');
    struct Case {
        std::string bytes;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", {"GET /health"}},
        // A body is read past, and the next request follows in step.
        {"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloGET /a HTTP/1.1\r\nHost: "
         "x\r\n\r\n",
         {"POST /health", "GET /a"}},
        {"PUT /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nHEAD /b "
         "HTTP/1.1\r\n\r\n",
         {"unread PUT /x"}},
        {"PUT /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: y\r\n\r\n",
         {"unread PUT /x"}},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc", {"unread POST /x"}},
        // An Origin beyond what the limit lets be read is not looked for.
        {"GET /health HTTP/1.1\r\nX: " + big + big + "\r\nOrigin: https://o.example\r\n\r\n", {"431"}},
        {"GET /health HTTP/1.1\r\nOrigin: https://o.example\r\nX: " + big + "\r\n\r\n",
         {"431 https://o.example"}},
        // A request line that does not fit is a target too long, not a head too large.
        {"GET /" + big + " HTTP/1.1\r\n\r\n", {"414"}},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", {"414"}},
        {"GET /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         {"GET /" + std::string(8000, 'a')}},
        {"GET /health HTTP/1.1\r\nOrigin: https://o.example\r\nno colon here\r\n\r\n",
         {"400 https://o.example"}},
        {"GET /health HTTP/1.1\r\nBad Name: x\r\n\r\n", {"400"}},
        {"GARBAGE\r\n\r\n", {"400"}},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n", {"400"}},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nBad\r\n\r\n", {"GET /", "400"}},
    };
    for (const auto& c : cases)
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{16384}})
            EXPECT_EQ(readAll(c.bytes, step), c.seen) << c.bytes.substr(0, 80) << " in steps of " << step;
}

// Framing that another reader of the same bytes could take differently is refused before any
// of its body is read, so that no body is ever parsed as the next request (RFC 9112 §6.1, §6.3);
// so are a missing or doubled Host (§3.2).
TEST(RequestReader, RefusesAmbiguousFraming) {
    const std::string post = "POST /health HTTP/1.1\r\nHost: x\r\n";
    const std::string next = "GET /secret HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        std::string fields;
        std::string body;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"Transfer-Encoding: chunked, gzip", "", {"400"}},
        {"Transfer-Encoding: gzip", "", {"400"}},
        {"Transfer-Encoding: foo, chunked", "0\r\n\r\n", {"400"}},
        {"Transfer-Encoding: chunked, chunked", "0\r\n\r\n", {"400"}},
        {"Transfer-Encoding: gzip\r\nContent-Length: 4", "abcd", {"400"}},
        {"Transfer-Encoding: chunked\r\nContent-Length: 4", "0\r\n\r\n", {"400"}},
        {"Content-Length: 4\r\nTransfer-Encoding: chunked", "0\r\n\r\n", {"400"}},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked", "0\r\n\r\n", {"400"}},
        {"Content-Length: 4\r\nContent-Length: 5", "abcd", {"400"}},
        {"Content-Length: 4\r\nContent-Length: 4", "abcd", {"400"}},
        {"Content-Length: 4, 4", "abcd", {"400"}},
        {"Content-Length: +4", "abcd", {"400"}},
        {"Content-Length: 4 4", "abcd", {"400"}},
        {"Content-Length: 0x4", "abcd", {"400"}},
        {"Content-Length: -4", "abcd", {"400"}},
        {"Content-Length: 99999999999999999999999", "abcd", {"400"}},
        {"Host: y", "", {"400"}},
        // What may stand: chunked last after a known coding, a plain length, no body.
        {"Transfer-Encoding: gzip, chunked", "0\r\n\r\n", {"unread POST /health"}},
        {"Transfer-Encoding: Chunked", "0\r\n\r\n", {"unread POST /health"}},
        {"Content-Length: 4", "abcd", {"POST /health", "GET /secret"}},
        {"Content-Length: 0", "", {"POST /health", "GET /secret"}},
        {"X: 1", "", {"POST /health", "GET /secret"}},
    };
    for (const auto& c : cases)
        for (const std::size_t step : {std::size_t{1}, std::size_t{16384}})
            EXPECT_EQ(readAll(post + c.fields + "\r\n\r\n" + c.body + next, step), c.seen)
                << c.fields << " in steps of " << step;

    const Case others[] = {
        {"GET /health HTTP/1.1\r\n\r\n", "", {"400"}},
        {"GET /health HTTP/1.0\r\n\r\n", "", {"GET /health"}},
        {"GET /health HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", "", {"400"}},
        {"POST /health HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "", {"400"}},
        {"POST /health HTTP/1.1\r\nHost: x\r\nOrigin: https://o.example\r\nTransfer-Encoding: gzip\r\n\r\n",
         "",
         {"400 https://o.example"}},
    };
    for (const auto& c : others)
        for (const std::size_t step : {std::size_t{1}, std::size_t{16384}})
            EXPECT_EQ(readAll(c.fields, step), c.seen) << c.fields << " in steps of " << step;
}

}  // namespace
}  // namespace velquin::detail
