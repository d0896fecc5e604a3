#pragma once
#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

typedef struct bio_st BIO;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velquin::detail {

// What the server's TLS context allows: TLS 1.3 only, whose every suite has forward secrecy and
// an AEAD cipher (each client of ours speaks it: WebKit's network process and libcurl), chosen in
// the server's order, and ALPN answered with "http/1.1", the one protocol served; a client that
// offers ALPN without it is refused with no_application_protocol (RFC 7301 §3.2). False when
// OpenSSL refuses a setting.
bool configureServerTls(SSL_CTX* context);

// A server-side TLS connection. The records of one write are gathered in an outbox and leave in as
// few system calls as it allows, and a whole body is written in
// one loop, without the round trip through the loop per record of a stream adapter. It reads
// from an inbox that the loop fills: a read of the loop's own costs no system call to arm when
// the socket is empty, where a wait for readability costs one per request. Failures throw
// boost::system::system_error. Logic thread only.
class TlsSocket {
  public:
    TlsSocket(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
    ~TlsSocket();
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    boost::asio::awaitable<void> handshake();
    // Some decrypted bytes; 0 once the peer has ended the stream.
    boost::asio::awaitable<std::size_t> readSome(char* data, std::size_t size);
    // Returns once every byte has been handed to the socket.
    boost::asio::awaitable<void> writeAll(const char* data, std::size_t size);
    // Sends close_notify if the socket takes it at once; never waits.
    void shutdown();

    boost::asio::ip::tcp::socket& socket() { return socket_; }

  private:
    friend struct InboxBio;
    friend struct OutboxBio;
    enum class Sent { all, blocked, failed };

    // Waits for what the last call needed: false when it needed more bytes and the peer has
    // ended the stream; throws for anything else.
    boost::asio::awaitable<bool> waitFor(int result);
    // Takes what the socket has into the inbox, waiting until it has something; false at the end
    // of the stream.
    boost::asio::awaitable<bool> fill();
    // Hands the outbox to the socket, as far as it takes it without waiting.
    Sent sendOutbox();

    boost::asio::ip::tcp::socket socket_;
    SSL* ssl_;
    // Bytes read off the socket that OpenSSL has not taken yet: [inboxBegin_, inboxEnd_). A
    // request's records are small; a full record fits.
    std::array<char, 16 * 1024 + 256> inbox_;
    std::size_t inboxBegin_ = 0;
    std::size_t inboxEnd_ = 0;
    // Sealed records not yet taken by the socket: [outboxBegin_, outboxEnd_). Four full records,
    // so a small answer leaves in one system call and a large one in few.
    std::array<char, 4 * (16 * 1024 + 256)> outbox_;
    std::size_t outboxBegin_ = 0;
    std::size_t outboxEnd_ = 0;
};

}  // namespace velquin::detail
