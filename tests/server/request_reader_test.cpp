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
                seen.push_back(outcome == Outcome::headTooLarge ? "431" : "400");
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
        {"POST /health HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /a HTTP/1.1\r\n\r\n",
         {"POST /health", "GET /a"}},
        {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nHEAD /b HTTP/1.1\r\n\r\n",
         {"unread PUT /x"}},
        {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: y\r\n\r\n", {"unread PUT /x"}},
        {"POST /x HTTP/1.1\r\nContent-Length: 99999999\r\n\r\nabc", {"unread POST /x"}},
        // An Origin beyond what the limit lets be read is not looked for.
        {"GET /health HTTP/1.1\r\nX: " + big + big + "\r\nOrigin: https://o.example\r\n\r\n", {"431"}},
        {"GET /health HTTP/1.1\r\nOrigin: https://o.example\r\nX: " + big + "\r\n\r\n",
         {"431 https://o.example"}},
        {"GET /" + big + " HTTP/1.1\r\n\r\n", {"431"}},
        {"GET /health HTTP/1.1\r\nOrigin: https://o.example\r\nno colon here\r\n\r\n",
         {"400 https://o.example"}},
        {"GET /health HTTP/1.1\r\nBad Name: x\r\n\r\n", {"400"}},
        {"GARBAGE\r\n\r\n", {"400"}},
        {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", {"400"}},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nBad\r\n\r\n", {"GET /", "400"}},
    };
    for (const auto& c : cases)
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{16384}})
            EXPECT_EQ(readAll(c.bytes, step), c.seen) << c.bytes.substr(0, 80) << " in steps of " << step;
}

}  // namespace
}  // namespace velquin::detail
