#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

namespace velquin::test {

// A blocking TLS client of the loopback server, on a thread of the test's own: it connects to
// 127.0.0.1, trusts any certificate (the tests are about what is said, not who says it), and
// offers the ALPN protocols of `alpn` (comma-separated; none when empty).
class TlsClient {
  public:
    explicit TlsClient(int port, std::string_view alpn = "http/1.1", int maxVersion = 0)
        : context_(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free) {
        if (maxVersion != 0) SSL_CTX_set_max_proto_version(context_.get(), maxVersion);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_NONE, nullptr);
        std::string wire;
        for (std::size_t at = 0; at < alpn.size();) {
            const std::size_t comma = std::min(alpn.find(',', at), alpn.size());
            wire.push_back(static_cast<char>(comma - at));
            wire.append(alpn.substr(at, comma - at));
            at = comma + 1;
        }
        if (!wire.empty())
            SSL_CTX_set_alpn_protos(context_.get(), reinterpret_cast<const unsigned char*>(wire.data()),
                                    static_cast<unsigned>(wire.size()));
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        ssl_.reset(SSL_new(context_.get()));
        SSL_set_fd(ssl_.get(), fd_);
        SSL_set_tlsext_host_name(ssl_.get(), "localhost");
        connected_ = SSL_connect(ssl_.get()) == 1;
    }
    ~TlsClient() {
        ssl_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool connected() const { return connected_; }
    std::string protocol() const {
        const unsigned char* name = nullptr;
        unsigned length = 0;
        SSL_get0_alpn_selected(ssl_.get(), &name, &length);
        return std::string(reinterpret_cast<const char*>(name), length);
    }
    bool write(std::string_view bytes) {
        return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // What arrives until the server ends the stream (or `limit` bytes).
    std::string readAll(std::size_t limit = std::string::npos) {
        std::string text;
        char chunk[16384];
        while (text.size() < limit) {
            const int got = SSL_read(ssl_.get(), chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }
    // close_notify, and no more writes.
    void finish() {
        SSL_shutdown(ssl_.get());
        ::shutdown(fd_, SHUT_WR);
    }

  private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, &SSL_free};
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace velquin::test
