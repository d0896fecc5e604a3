#include "server/detail/tls_socket.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

namespace velquin::detail {

namespace asio = boost::asio;

namespace {

// OpenSSL reads a call's outcome from the thread's error queue, which must be empty first.
// Looking costs less than clearing all of its slots, and it is empty on nearly every call.
void clearErrorQueue() {
    if (ERR_peek_error() != 0) ERR_clear_error();
}

[[noreturn]] void fail(boost::system::error_code code = asio::error::connection_reset) {
    ERR_clear_error();
    throw boost::system::system_error(code);
}

int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                 unsigned int offeredLength, void*) {
    static constexpr unsigned char ours[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, ours, sizeof ours, offered, offeredLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// The thread that serves has SIGPIPE blocked, as it had when OpenSSL wrote to the socket itself:
// a signal raised by any other write of that thread to a peer that has gone (a pipe, a socket
// written without MSG_NOSIGNAL) stays pending unseen and the write fails with EPIPE, instead of
// the default action ending the process. Other threads keep their mask.
bool blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

// A BIO method of our own, a source and sink whose functions `set` installs; null when OpenSSL
// refuses it.
template <typename Set>
const BIO_METHOD* newMethod(const char* name, Set set) {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, name);
    if (m != nullptr && !set(m)) {
        BIO_meth_free(m);
        m = nullptr;
    }
    return m;
}

// A BIO of `method` that calls back into `socket`; null when it cannot be made.
BIO* bioOf(const BIO_METHOD* method, TlsSocket& socket) {
    BIO* const bio = method == nullptr ? nullptr : BIO_new(method);
    if (bio == nullptr) return nullptr;
    BIO_set_data(bio, &socket);
    BIO_set_init(bio, 1);
    return bio;
}

}  // namespace

bool configureServerTls(SSL_CTX* context) {
    if (SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) return false;
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_alpn_select_cb(context, selectHttp11, nullptr);
    return true;
}

// The read end OpenSSL is given: it hands out the inbox and asks to be called again when the
// inbox is empty.
struct InboxBio {
    static int read(BIO* bio, char* out, std::size_t size, std::size_t* taken) {
        auto& socket = *static_cast<TlsSocket*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        const std::size_t held = socket.inboxEnd_ - socket.inboxBegin_;
        if (held == 0) {
            BIO_set_retry_read(bio);
            *taken = 0;
            return 0;
        }
        const std::size_t n = std::min(size, held);
        std::memcpy(out, socket.inbox_.data() + socket.inboxBegin_, n);
        socket.inboxBegin_ += n;
        *taken = n;
        return 1;
    }

    static long control(BIO* bio, int command, long, void*) {
        switch (command) {
            case BIO_CTRL_FLUSH:
                return 1;
            case BIO_CTRL_PENDING: {
                const auto& socket = *static_cast<TlsSocket*>(BIO_get_data(bio));
                return static_cast<long>(socket.inboxEnd_ - socket.inboxBegin_);
            }
            default:
                return 0;
        }
    }

    static BIO* make(TlsSocket& socket) {
        static const BIO_METHOD* const made = newMethod("velquin inbox", [](BIO_METHOD* m) {
            return BIO_meth_set_read_ex(m, read) == 1 && BIO_meth_set_ctrl(m, control) == 1;
        });
        return bioOf(made, socket);
    }
};

// The write end: records are gathered in the outbox and leave together when a write is done, so
// that the head and a small body, or several records of a large one, go out in one system call.
// A BIO of our own rather than OpenSSL's buffer and socket BIOs: one call per record instead of
// a chain of two, and the same copy.
struct OutboxBio {
    static int write(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
        auto& socket = *static_cast<TlsSocket*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        *written = 0;
        // A record never exceeds the outbox, so an emptied one always has room.
        if (size > socket.outbox_.size()) return -1;
        if (socket.outboxEnd_ + size > socket.outbox_.size()) {
            const auto sent = socket.sendOutbox();
            if (sent == TlsSocket::Sent::failed) return -1;
            if (sent == TlsSocket::Sent::blocked) {
                BIO_set_retry_write(bio);
                return -1;
            }
        }
        std::memcpy(socket.outbox_.data() + socket.outboxEnd_, data, size);
        socket.outboxEnd_ += size;
        *written = size;
        return 1;
    }

    static long control(BIO* bio, int command, long, void*) {
        auto& socket = *static_cast<TlsSocket*>(BIO_get_data(bio));
        switch (command) {
            case BIO_CTRL_FLUSH:
                BIO_clear_retry_flags(bio);
                switch (socket.sendOutbox()) {
                    case TlsSocket::Sent::all:
                        return 1;
                    case TlsSocket::Sent::blocked:
                        BIO_set_retry_write(bio);
                        return 0;
                    case TlsSocket::Sent::failed:
                        return -1;
                }
                return -1;
            case BIO_CTRL_WPENDING:
                return static_cast<long>(socket.outboxEnd_ - socket.outboxBegin_);
            default:
                return 0;
        }
    }

    static BIO* make(TlsSocket& socket) {
        static const BIO_METHOD* const made = newMethod("velquin outbox", [](BIO_METHOD* m) {
            return BIO_meth_set_write_ex(m, write) == 1 && BIO_meth_set_ctrl(m, control) == 1;
        });
        return bioOf(made, socket);
    }
};

TlsSocket::TlsSocket(asio::ip::tcp::socket socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    static thread_local const bool pipeSignalBlocked = blockBrokenPipeSignal();
    (void)pipeSignalBlocked;
    if (ssl_ == nullptr) fail(asio::error::no_memory);
    socket_.non_blocking(true);
    BIO* const inbox = InboxBio::make(*this);
    BIO* const outbox = OutboxBio::make(*this);
    if (inbox == nullptr || outbox == nullptr) {
        BIO_free(inbox);
        BIO_free(outbox);
        fail(asio::error::no_memory);
    }
    // The SSL owns both ends.
    SSL_set_bio(ssl_, inbox, outbox);
    // One read takes whatever records the inbox holds, not a record's header and then its body.
    SSL_set_read_ahead(ssl_, 1);
    // A short write leaves the rest of the buffer to the next call, as send() would.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_accept_state(ssl_);
}

TlsSocket::Sent TlsSocket::sendOutbox() {
    while (outboxBegin_ < outboxEnd_) {
        // MSG_NOSIGNAL: a peer that has gone fails the send with EPIPE instead of raising SIGPIPE,
        // whose default action would end the process.
        const ssize_t sent = ::send(socket_.native_handle(), outbox_.data() + outboxBegin_,
                                    outboxEnd_ - outboxBegin_, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::blocked : Sent::failed;
        }
        outboxBegin_ += static_cast<std::size_t>(sent);
    }
    outboxBegin_ = outboxEnd_ = 0;
    return Sent::all;
}

TlsSocket::~TlsSocket() {
    SSL_free(ssl_);
}

asio::awaitable<bool> TlsSocket::fill() {
    // OpenSSL asks for more only once it has taken everything.
    inboxBegin_ = inboxEnd_ = 0;
    // asio reads at once only when the loop has reported the socket readable since its last
    // read; otherwise it waits for the loop's report without re-arming the descriptor, as a wait
    // for readability would (one epoll_ctl per request).
    const auto [error, got] =
        co_await socket_.async_read_some(asio::buffer(inbox_), asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::eof) co_return false;
    if (error) throw boost::system::system_error(error);
    inboxEnd_ = got;
    co_return true;
}

asio::awaitable<bool> TlsSocket::waitFor(int result) {
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            co_return co_await fill();
        case SSL_ERROR_WANT_WRITE:
            co_await socket_.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
            co_return true;
        case SSL_ERROR_ZERO_RETURN:
            fail(asio::error::eof);
        default:
            fail();
    }
}

asio::awaitable<void> TlsSocket::handshake() {
    for (;;) {
        clearErrorQueue();
        const int result = SSL_do_handshake(ssl_);
        if (result == 1) co_return;
        if (!co_await waitFor(result)) fail(asio::error::eof);
    }
}

asio::awaitable<std::size_t> TlsSocket::readSome(char* data, std::size_t size) {
    // Between requests nothing is waiting: a read that OpenSSL is sure to turn down costs more
    // than taking bytes in first.
    if (inboxBegin_ == inboxEnd_ && SSL_has_pending(ssl_) == 0 && !co_await fill()) co_return 0;
    for (;;) {
        clearErrorQueue();
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, data, size, &got);
        if (result == 1) co_return got;
        const int error = SSL_get_error(ssl_, result);
        // The peer's close_notify, or a peer that just closes: the end of the stream either way.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            ERR_clear_error();
            co_return 0;
        }
        if (!co_await waitFor(result)) co_return 0;
    }
}

asio::awaitable<void> TlsSocket::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        clearErrorQueue();
        std::size_t written = 0;
        const int result = SSL_write_ex(ssl_, data, size, &written);
        if (result == 1) {
            data += written;
            size -= written;
            continue;
        }
        if (!co_await waitFor(result)) fail(asio::error::eof);
    }
    // What the outbox still holds goes out now.
    for (;;) {
        const Sent sent = sendOutbox();
        if (sent == Sent::all) break;
        if (sent == Sent::failed) fail();
        co_await socket_.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
    }
}

void TlsSocket::shutdown() {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);
    (void)sendOutbox();
    ERR_clear_error();
}

}  // namespace velquin::detail
