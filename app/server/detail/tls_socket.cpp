#include "server/detail/tls_socket.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>

#include <boost/asio/use_awaitable.hpp>

namespace velquin::detail {

namespace asio = boost::asio;

namespace {

[[noreturn]] void fail(boost::system::error_code code = asio::error::connection_reset) {
    ERR_clear_error();
    throw boost::system::system_error(code);
}

// OpenSSL writes with write(), which raises SIGPIPE when the peer has gone; the default action
// would end the process. Blocked for the thread that serves, the signal stays pending unseen and
// the write fails with EPIPE, which ends only that connection. Other threads keep their mask.
bool blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

// Four full records: a small answer leaves in one write, a large one in few.
constexpr int writeBufferSize = 4 * (16 * 1024 + 256);

}  // namespace

TlsSocket::TlsSocket(asio::ip::tcp::socket socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    static thread_local const bool pipeSignalBlocked = blockBrokenPipeSignal();
    (void)pipeSignalBlocked;
    if (ssl_ == nullptr) fail(asio::error::no_memory);
    socket_.non_blocking(true);
    // Records are sealed into a buffer in front of the socket and leave together when a write is
    // done: the head and a small body, or several records of a large one, in one system call.
    BIO* const raw = BIO_new_socket(static_cast<int>(socket_.native_handle()), BIO_NOCLOSE);
    BIO* const buffered = BIO_new(BIO_f_buffer());
    if (raw == nullptr || buffered == nullptr || BIO_set_write_buffer_size(buffered, writeBufferSize) != 1 ||
        BIO_up_ref(raw) != 1) {
        BIO_free(raw);
        BIO_free(buffered);
        fail(asio::error::no_memory);
    }
    // The SSL owns both ends; the raw one twice, as the buffer's next link and as the read end.
    SSL_set_bio(ssl_, raw, BIO_push(buffered, raw));
    out_ = buffered;
    // One read takes whatever records have arrived, not a record's header and then its body.
    SSL_set_read_ahead(ssl_, 1);
    // A short write leaves the rest of the buffer to the next call, as send() would.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_accept_state(ssl_);
}

TlsSocket::~TlsSocket() {
    SSL_free(ssl_);
}

asio::awaitable<void> TlsSocket::waitFor(int result) {
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            co_await socket_.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
            co_return;
        case SSL_ERROR_WANT_WRITE:
            co_await socket_.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
            co_return;
        case SSL_ERROR_ZERO_RETURN:
            fail(asio::error::eof);
        default:
            fail();
    }
}

asio::awaitable<void> TlsSocket::handshake() {
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        if (result == 1) co_return;
        co_await waitFor(result);
    }
}

asio::awaitable<std::size_t> TlsSocket::readSome(char* data, std::size_t size) {
    // Between requests the socket is nearly always empty: asking the loop first costs one system
    // call where a read that fails and then the wait cost two.
    if (SSL_has_pending(ssl_) == 0)
        co_await socket_.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, data, size, &got);
        if (result == 1) co_return got;
        const int error = SSL_get_error(ssl_, result);
        // The peer's close_notify, or a peer that just closes: the end of the stream either way.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            ERR_clear_error();
            co_return 0;
        }
        co_await waitFor(result);
    }
}

asio::awaitable<void> TlsSocket::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(ssl_, data, size, &written);
        if (result == 1) {
            data += written;
            size -= written;
            continue;
        }
        co_await waitFor(result);
    }
    // What the write buffer still holds goes out now.
    while (BIO_flush(out_) != 1) {
        if (!BIO_should_retry(out_)) fail();
        co_await socket_.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
    }
}

void TlsSocket::shutdown() {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);
    (void)BIO_flush(out_);
    ERR_clear_error();
}

}  // namespace velquin::detail
