// The server's own writer against a real TLS client on loopback: TlsSocket's reads, writes and
// ends, ALPN and versions, and sendWithBody's offsets, blocks and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <thread>

#include "server/detail/file_range_body.hpp"
#include "server/detail/http.hpp"
#include "server/detail/tls_socket.hpp"
#include "server/tls_identity.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_client.hpp"

namespace velquin::detail {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const TlsIdentity& identity() {
    static const TlsIdentity pair = generateTlsIdentity().value();
    return pair;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// One connection: `serve` runs on the loop with the accepted socket, `client` on a thread of its
// own with the port; both have ended when this returns.
struct Loopback {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    asio::ssl::context tls{asio::ssl::context::tls_server};

    Loopback() {
        EXPECT_TRUE(configureServerTls(tls.native_handle()));
        tls.use_certificate_chain(asio::buffer(identity().certificatePem));
        tls.use_private_key(asio::buffer(identity().privateKeyPem), asio::ssl::context::pem);
    }

    void run(std::function<asio::awaitable<void>(tcp::socket)> serve, std::function<void(int)> client) {
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
                co_await serve(std::move(socket));
            },
            asio::detached);
        std::thread peer(client, acceptor.local_endpoint().port());
        io.run();
        peer.join();
    }
};

TEST(TlsSocket, CarriesBytesBothWaysAndSeesThePeersEnd) {
    Loopback loop;
    const std::string request = "ping" + pattern(100 * 1024);
    // More than the outbox and the socket's buffers hold: the write waits for the reader.
    const std::string answer = pattern(3 * 1024 * 1024 + 17);
    std::string received, read;
    std::size_t afterEnd = 1;
    loop.run(
        [&](tcp::socket socket) -> asio::awaitable<void> {
            TlsSocket stream(std::move(socket), loop.tls.native_handle());
            co_await stream.handshake();
            char chunk[5000];
            while (received.size() < request.size()) {
                const std::size_t got = co_await stream.readSome(chunk, sizeof chunk);
                if (got == 0) break;
                received.append(chunk, got);
            }
            co_await stream.writeAll(answer.data(), answer.size());
            afterEnd = co_await stream.readSome(chunk, sizeof chunk);
            stream.shutdown();
        },
        [&](int port) {
            test::TlsClient client(port);
            ASSERT_TRUE(client.connected());
            // In three writes, so that records and reads do not line up.
            client.write(std::string_view(request).substr(0, 3));
            client.write(std::string_view(request).substr(3, 40000));
            client.write(std::string_view(request).substr(40003));
            read = client.readAll(answer.size());
            client.finish();
        });
    EXPECT_EQ(received, request);
    EXPECT_EQ(read.size(), answer.size());
    EXPECT_TRUE(read == answer);
    EXPECT_EQ(afterEnd, 0u);  // the client's close_notify
}

TEST(TlsSocket, SpeaksTls13AndHttp11Only) {
    struct Case {
        const char* alpn;
        int maxVersion;
        bool connects;
        const char* protocol;
    };
    const Case cases[] = {
        {"http/1.1", 0, true, "http/1.1"},
        {"h2,http/1.1", 0, true, "http/1.1"},
        {"", 0, true, ""},
        {"h2", 0, false, ""},
        {"http/1.1", TLS1_2_VERSION, false, ""},
    };
    for (const Case& c : cases) {
        Loopback loop;
        bool served = false, connected = false;
        std::string protocol;
        loop.run(
            [&](tcp::socket socket) -> asio::awaitable<void> {
                TlsSocket stream(std::move(socket), loop.tls.native_handle());
                try {
                    co_await stream.handshake();
                    served = true;
                    stream.shutdown();
                } catch (const boost::system::system_error&) {
                }
            },
            [&](int port) {
                test::TlsClient client(port, c.alpn, c.maxVersion);
                connected = client.connected();
                if (connected) protocol = client.protocol();
                client.readAll();
            });
        EXPECT_EQ(served, c.connects) << c.alpn << " " << c.maxVersion;
        EXPECT_EQ(connected, c.connects) << c.alpn << " " << c.maxVersion;
        EXPECT_EQ(protocol, c.protocol) << c.alpn;
    }
}

// A transform of the kind a counter-mode cipher is: each byte changed by its offset in the file,
// counted from where the transform began. Reading from the wrong offset, or dropping the wrong
// bytes in front of `first`, shows as wrong bytes.
struct OffsetMask {
    std::int64_t offset;
    static char mask(std::int64_t at) { return static_cast<char>((at * 131 + 7) & 0xFF); }
    std::expected<void, ServerError> operator()(char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(data[i] ^ mask(offset++));
        return {};
    }
};

struct Sent {
    std::expected<void, ServerError> result;
    std::string wire;
};

Sent sendRange(const std::string& file, std::int64_t first, std::int64_t last, std::int64_t block,
               bool transform = true, FileRangeBody::Transform custom = {}) {
    test::TempDir dir;
    const auto path = dir / "body.bin";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Loopback loop;
    Sent sent{std::unexpected(ServerError{ServerError::Kind::request, "not sent"}), {}};
    loop.run(
        [&](tcp::socket socket) -> asio::awaitable<void> {
            Connection connection(std::move(socket), loop.tls);
            co_await connection.stream.handshake();
            FileRangeBody::Transform change = custom;
            if (!change && transform) change = OffsetMask{first - first % block};
            sent.result = co_await sendWithBody(connection, "HEAD\r\n\r\n",
                                                FileRangeBody(fd, first, last, std::move(change), block));
            connection.stream.shutdown();
        },
        [&](int port) {
            test::TlsClient client(port);
            sent.wire = client.readAll();
        });
    ::close(fd);
    return sent;
}

TEST(SendWithBody, SendsTheHeadThenExactlyTheRangeFromItsBlock) {
    constexpr std::int64_t chunk = 256 * 1024;  // the writer's read size
    const std::string file = pattern(600 * 1024);
    struct Case {
        std::int64_t first, last, block;
        bool transform;
    };
    const Case cases[] = {
        {0, 999, 1, false},
        {0, 999, 1, true},
        {5, 20, 16, true},                  // inside the first block: 5 bytes read and dropped
        {16, 999, 16, true},                // on a block boundary: nothing dropped
        {15, 15, 16, true},                 // one byte, the last of its block
        {chunk - 1, chunk + 16, 16, true},  // across the writer's chunks
        {chunk + 3, 600 * 1024 - 1, 16, true},
        {0, 600 * 1024 - 1, 16, true},
        // A block larger than a chunk: whole chunks are read and dropped before the first byte.
        {300 * 1024 + 5, 300 * 1024 + 99, 300 * 1024, true},
        {999, 999, 1000, true},
    };
    for (const Case& c : cases) {
        const Sent sent = sendRange(file, c.first, c.last, c.block, c.transform);
        EXPECT_TRUE(sent.result) << c.first << "-" << c.last << "/" << c.block;
        std::string expected = "HEAD\r\n\r\n";
        for (std::int64_t at = c.first; at <= c.last; ++at)
            expected.push_back(c.transform ? static_cast<char>(file[at] ^ OffsetMask::mask(at)) : file[at]);
        EXPECT_EQ(sent.wire.size(), expected.size()) << c.first << "-" << c.last << "/" << c.block;
        EXPECT_TRUE(sent.wire == expected) << c.first << "-" << c.last << "/" << c.block;
    }
}

TEST(SendWithBody, AFileCutShortOrAFailedTransformIsReportedOnceBytesMayHaveGone) {
    const std::string file = pattern(1000);
    // The file ends before the range does.
    const Sent cut = sendRange(file, 0, 1999, 1, false);
    ASSERT_FALSE(cut.result);
    EXPECT_EQ(cut.result.error().text, "cannot read the file");
    EXPECT_EQ(cut.wire, "HEAD\r\n\r\n" + file);
    // The transform refuses its first chunk: nothing of the body, and the error it gave.
    const Sent refused =
        sendRange(file, 0, 999, 16, true, [](char*, std::size_t) -> std::expected<void, ServerError> {
            return std::unexpected(ServerError{ServerError::Kind::request, "AES-CTR failed"});
        });
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().text, "AES-CTR failed");
    EXPECT_EQ(refused.wire, "");
}

}  // namespace
}  // namespace velquin::detail
