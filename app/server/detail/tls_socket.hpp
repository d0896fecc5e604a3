#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

typedef struct bio_st BIO;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velquin::detail {

// A server-side TLS connection that lets OpenSSL talk to the socket itself and waits on the
// loop only when the socket is not ready. The records of one write are gathered and leave in as
// few system calls as the buffer allows, and a whole body is written in one loop, without the
// round trip through the loop per record of a stream adapter. Failures throw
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
    // Waits for what the last call needed; throws for anything else.
    boost::asio::awaitable<void> waitFor(int result);

    boost::asio::ip::tcp::socket socket_;
    SSL* ssl_;
    BIO* out_ = nullptr;  // the write buffer, owned by ssl_
};

}  // namespace velquin::detail
