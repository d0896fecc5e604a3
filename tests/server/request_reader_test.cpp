#include "server/detail/request_reader.hpp"

#include <gtest/gtest.h>

#include "server/detail/host_field.hpp"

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
                if (request.version() != 11) seen.back() += " v" + std::to_string(request.version());
                if (outcome == Outcome::request) continue;
            } else {
                seen.push_back(outcome == Outcome::headTooLarge    ? "431"
                               : outcome == Outcome::targetTooLong ? "414"
                                                                   : "400");
                if (reader.rawOrigin()) seen.back() += " " + *reader.rawOrigin();
                if (reader.rawHead()) seen.back() += " (HEAD)";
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
        {"GET /health HTTP/1.0\r\n\r\n", "", {"GET /health v10"}},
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

// What a server should take as well as the plain form (RFC 9112 §2.2, RFC 9110 §2.5), what it
// must answer at once, and what an answer to a refused head must know of it.
TEST(RequestReader, LenientWhereTheRulesAskAndPromptForWaitingClients) {
    const std::string big(20000, 'a');
    struct Case {
        std::string bytes;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        // Empty lines before a request line, before the first request and between two.
        {"\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n", {"GET /a"}},
        {"\r\n\r\n\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n",
         {"GET /a", "GET /b"}},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n",
         {"POST /a", "GET /b"}},
        // A later HTTP/1 minor version is read as 1.1, its rules included; other versions are not.
        {"GET /a HTTP/1.2\r\nHost: x\r\n\r\n", {"GET /a"}},
        {"GET /a HTTP/1.9\r\n\r\n", {"400"}},
        {"GET /a HTTP/1.10\r\nHost: x\r\n\r\n", {"400"}},
        {"GET /a HTTP/2.0\r\nHost: x\r\n\r\n", {"400"}},
        {"GET /HTTP/1.2 HTTP/1.1\r\nHost: x\r\n\r\n", {"GET /HTTP/1.2"}},
        // A Host that names no host.
        {"GET /a HTTP/1.1\r\nHost: a b/c\r\n\r\n", {"400"}},
        {"GET /a HTTP/1.0\r\nHost: a@b\r\n\r\n", {"400"}},
        // A client waiting for "100 Continue" before its body: the head is answered at once.
        {"POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n",
         {"unread POST /a"}},
        {"PUT /a HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nTransfer-Encoding: chunked\r\n\r\n",
         {"unread PUT /a"}},
        {"POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\nGET /b "
         "HTTP/1.1\r\nHost: x\r\n\r\n",
         {"POST /a", "GET /b"}},
        // HTTP/1.0 has no such expectation: the body is read as ever.
        {"POST /a HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab", {"POST /a v10"}},
        // A refused head that a HEAD began: its answer has no body.
        {"HEAD /a HTTP/1.1\r\nHost: a b\r\n\r\n", {"400 (HEAD)"}},
        {"\r\nHEAD /a HTTP/1.1\r\nBad Name: x\r\n\r\n", {"400 (HEAD)"}},
        {"HEAD /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", {"414 (HEAD)"}},
        {"HEAD /" + big + " HTTP/1.1\r\n\r\n", {"414 (HEAD)"}},
        {"HEAD /a HTTP/1.1\r\nX: " + big + "\r\n\r\n", {"431 (HEAD)"}},
        {"HEADER /a HTTP/1.1\r\nX: " + big + "\r\n\r\n", {"431"}},
    };
    for (const auto& c : cases)
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{16384}})
            EXPECT_EQ(readAll(c.bytes, step), c.seen) << c.bytes.substr(0, 80) << " in steps of " << step;
}

TEST(HostField, NamesAHostAndAnOptionalPort) {
    for (const char* good :
         {"", "localhost", "localhost:4000", "localhost:", "127.0.0.1:1", "my-host_1.example", "a%20b",
          "x!$&'()*+,;=", "[::1]", "[::1]:443", "[fe80::1%25eth0]", "[v7.a:b]", "EXAMPLE.com"})
        EXPECT_TRUE(isHostFieldValue(good)) << good;
    for (const char* bad :
         {"a b/c", "a@b", "[::1", "[::1]x", "[::1]:x", "localhost:4000, x", "x:8o", "x:-1", "a%zz", "a%2",
          "a/b", "a\\b", "[1.2.3]", "[fe80::1%25]", "[v.x]", "[v7.]", "a\"b", "::1", "a:1:2"})
        EXPECT_FALSE(isHostFieldValue(bad)) << bad;
}

}  // namespace
}  // namespace velquin::detail
