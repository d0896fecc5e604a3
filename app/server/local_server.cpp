#include "server/local_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cerrno>
#include <chrono>
#include <list>
#include <stdexcept>

#include "core/percent_encoding.hpp"
#include "core/task_group.hpp"
#include "server/byte_range.hpp"
#include "server/client_origins.hpp"
#include "server/decrypt_audio.hpp"
#include "server/detail/conditional_request.hpp"
#include "server/detail/loopback_listen.hpp"
#include "server/detail/open_file_cache.hpp"
#include "server/fetch_policy.hpp"
#include "server/file_response.hpp"
#include "server/peer_owner.hpp"
#include "server/request_resolver.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using detail::Connection;
using detail::RequestReader;
using detail::ServerRequest;

namespace {

constexpr auto handshakeTimeout = std::chrono::seconds(10);
constexpr auto idleTimeout = std::chrono::seconds(60);
constexpr int acceptBatch = 64;
// Out of descriptors, accepting waits this long (as nginx does) or until a connection closes.
constexpr auto acceptPause = std::chrono::milliseconds(500);

// The errors of an accept that only a freed descriptor or buffer cures: retried at once, each
// would fail the same way, and the loop would spin.
bool outOfResources(const boost::system::error_code& error) {
    return error == asio::error::no_descriptors ||
           error == boost::system::errc::too_many_files_open_in_system ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

}  // namespace

struct LocalServer::Impl {
    // The parameter `sessions` is the stream store and ends up in `streams`; the member `sessions`
    // is the task group. Inside the initializers the bare name means the parameter.
    Impl(asio::any_io_executor executor, LocalStorageService& storage, const StreamSessionStore& sessions,
         ComponentLogger log)
        : executor(executor),
          storage(storage),
          resolver(storage),
          streams(sessions),
          log(std::move(log)),
          tls(asio::ssl::context::tls_server),
          files(executor),
          // A connection that fails ends its own session and nothing else.
          sessions(executor, nullptr) {}

    asio::any_io_executor executor;
    LocalStorageService& storage;
    RequestResolver resolver;
    const StreamSessionStore& streams;
    ComponentLogger log;
    asio::ssl::context tls;
    // 127.0.0.1 and ::1 on one port: "localhost" resolves to both, and WebKit tries ::1 first, so
    // an address the server left free would let another user of the machine answer for the
    // portal's origin.
    std::vector<tcp::acceptor> acceptors;
    std::optional<int> port;
    std::string certificatePem;
    PeerOwnerQuery peers;
    detail::OpenFileCache files;
    std::vector<std::pair<std::string, std::string>> devServers;
    std::vector<std::string> origins;  // the client's own, granted CORS
    // What each address's accept loop waits on while the process is out of descriptors (one
    // each: a timer's new expiry would cancel the other loop's wait); a connection that ends cuts
    // the waits short.
    std::list<asio::steady_timer> acceptWaits;
    // Out of descriptors since a connection was last taken, on either address: the shortage is
    // logged once, not once per accept loop.
    bool starved = false;
    // Declared last, so it is destroyed first, while the acceptor, the file cache and the rest
    // that its coroutines use still exist.
    TaskGroup sessions;

    asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, asio::steady_timer& acceptWait);
    void admit(tcp::socket socket, const tcp::endpoint& peer, const tcp::endpoint& local);
    asio::awaitable<void> session(tcp::socket socket);
    asio::awaitable<void> serve(Connection& connection);
    // May mark the request as the connection's last.
    asio::awaitable<void> handle(Connection& connection, ServerRequest& request);
    FetchMetadata fetchMetadataOf(const ServerRequest& request) const;
    // `target` in origin form.
    asio::awaitable<std::expected<void, ServerError>> route(Connection& connection,
                                                            const ServerRequest& request,
                                                            std::string_view target);
};

asio::awaitable<void> LocalServer::Impl::acceptLoop(tcp::acceptor& acceptor, asio::steady_timer& acceptWait) {
    // Bound to one address, so every accepted socket's own end is this one.
    const tcp::endpoint local = acceptor.local_endpoint();
    boost::system::error_code ec;
    acceptor.non_blocking(true, ec);
    for (;;) {
        tcp::endpoint peer;
        auto [error, socket] = co_await acceptor.async_accept(peer, asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted) co_return;
        if (outOfResources(error)) {
            // The connections already taken go on being served; new ones wait in the backlog.
            if (!starved)
                log.warn("Cannot accept connections (" + error.message() +
                         "): new ones wait until a connection closes");
            starved = true;
            acceptWait.expires_after(acceptPause);
            co_await acceptWait.async_wait(asio::as_tuple(asio::use_awaitable));
            if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
                co_return;
            continue;
        }
        if (!error) {
            starved = false;
            admit(std::move(socket), peer, local);
        }
        // A flood of connections fills the backlog, and a full backlog drops the client's own
        // connections: take what is waiting in one go, a bounded batch per turn of the loop.
        for (int taken = 0; taken < acceptBatch && !ec; ++taken) {
            tcp::socket next = acceptor.accept(peer, ec);
            if (!ec) admit(std::move(next), peer, local);
        }
        ec.clear();
    }
}

void LocalServer::Impl::admit(tcp::socket socket, const tcp::endpoint& peer, const tcp::endpoint& local) {
    // "/__custom/" reads any file this user can: another local user must not get that far.
    boost::system::error_code ec;
    const auto owner = peers.ownerOf(peer, local);
    // A peer whose owner cannot be found is turned away like another user's. This happens before
    // the TLS handshake, so a refused peer costs no cryptography.
    if (!owner || *owner != ::geteuid()) {
        socket.close(ec);
        return;
    }
    // A body's last record is often small; without this, Nagle's algorithm and the peer's
    // delayed ACK could hold it back by about 40 ms.
    socket.set_option(tcp::no_delay(true), ec);
    sessions.spawn(session(std::move(socket)));
}

asio::awaitable<void> LocalServer::Impl::session(tcp::socket socket) {
    {
        Connection connection(std::move(socket), tls);
        connection.expiresAfter(handshakeTimeout);
        co_await (serve(connection) || detail::watchdog(connection));
    }
    // Its descriptor is free: an accept loop out of them may take the next connection.
    for (auto& wait : acceptWaits) wait.cancel();
}

// Reads until `reader` has a request or finds the head unreadable; nullopt when the stream ended.
static asio::awaitable<std::optional<RequestReader::Outcome>> readRequest(detail::TlsSocket& tls,
                                                                          beast::flat_buffer& buffer,
                                                                          RequestReader& reader) {
    for (;;) {
        // Parsing comes before reading because the buffer may already hold the next request, sent
        // right behind the last one; waiting for new bytes first could then hang until the
        // timeout.
        if (const auto outcome = reader.parse(buffer); outcome != RequestReader::Outcome::needMore)
            co_return outcome;
        const auto space = buffer.prepare(16 * 1024);
        const std::size_t got = co_await tls.readSome(static_cast<char*>(space.data()), space.size());
        // Also taken when the stream ends in the middle of a request: the part received is dropped
        // without an answer.
        if (got == 0) co_return std::nullopt;
        buffer.commit(got);
    }
}

asio::awaitable<void> LocalServer::Impl::serve(Connection& connection) {
    using Outcome = RequestReader::Outcome;
    bool closing = false;  // the server ends the connection, not the client
    try {
        co_await connection.stream.handshake();
        beast::flat_buffer buffer;
        RequestReader reader;
        for (;;) {
            connection.expiresAfter(idleTimeout);
            const auto outcome = co_await readRequest(connection.stream, buffer, reader);
            if (!outcome) break;  // closed or timed out
            connection.routeFields = {};
            closing = true;
            if (*outcome == Outcome::headTooLarge || *outcome == Outcome::targetTooLong ||
                *outcome == Outcome::malformed) {
                // Nothing after such a head can be read in step: answer and close.
                const auto& origin = reader.rawOrigin();
                connection.allowOrigin = origin ? corsAllowOrigin(*origin, origins) : std::nullopt;
                const bool head = reader.rawHead();
                if (*outcome == Outcome::headTooLarge)
                    co_await detail::sendUnreadable(connection, http::status::request_header_fields_too_large,
                                                    "Request Header Fields Too Large", head);
                else if (*outcome == Outcome::targetTooLong)
                    co_await detail::sendUnreadable(connection, http::status::uri_too_long, "URI Too Long",
                                                    head);
                else
                    co_await detail::sendUnreadable(connection, http::status::bad_request, "Bad Request",
                                                    head);
                break;
            }
            ServerRequest request = reader.take();
            // A body that is not read leaves the connection out of step: it cannot go on.
            if (*outcome == Outcome::bodyUnread) request.keep_alive(false);
            std::optional<std::string_view> origin;
            if (const auto it = request.find(http::field::origin); it != request.end()) origin = it->value();
            connection.allowOrigin = corsAllowOrigin(origin, origins);
            co_await handle(connection, request);
            if (!request.keep_alive()) break;
            closing = false;
        }
        if (closing) co_await detail::lingeringClose(connection);
    } catch (const std::exception&) {
        co_return;  // the client went away, timed out, or broke the TLS stream
    }
    if (!closing) connection.stream.shutdown();
}

asio::awaitable<void> LocalServer::Impl::handle(Connection& connection, ServerRequest& request) {
    if (request.method() == http::verb::options)
        co_return co_await detail::sendEmpty(connection, request, http::status::no_content);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        co_return co_await detail::sendEmpty(connection, request, http::status::method_not_allowed,
                                             std::pair{"Allow", "GET, HEAD, OPTIONS"});
    std::string absoluteTarget;
    const auto target = originFormOf(request.target(), absoluteTarget);
    const std::string_view path = target ? target->substr(0, target->find('?')) : std::string_view();
    // A "%" without two hex digits makes no URI (RFC 3986 §2.1): the client's fault, on every route.
    const bool badEscape = path.find('%') != std::string_view::npos && !strictPercentDecode(path);
    if (!target || badEscape || hasControlCharacter(path)) {
        // A request that means something else to every layer below: answered, and the end.
        request.keep_alive(false);
        co_return co_await detail::sendText(connection, request, http::status::bad_request, "Bad Request");
    }
    const auto started = std::chrono::steady_clock::now();
    std::string failure;
    // What a library throws while a request is answered is logged and answered like a failure.
    try {
        auto routed = co_await route(connection, request, *target);
        if (routed) co_return;
        failure = std::move(routed.error().text);
    } catch (const boost::system::system_error&) {
        throw;  // the connection failed: nothing can be answered on it
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    log.error("Error handling " + std::string(path) + " (" + std::to_string(elapsed) + "ms)", failure);
    co_await detail::sendText(connection, request, http::status::internal_server_error,
                              "Internal Server Error");
}

FetchMetadata LocalServer::Impl::fetchMetadataOf(const ServerRequest& request) const {
    const auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto it = request.find(name);
        if (it == request.end()) return std::nullopt;
        return it->value();
    };
    FetchMetadata metadata{field("Sec-Fetch-Site"), field("Sec-Fetch-Mode"), field("Sec-Fetch-Dest")};
    if (const auto referer = field("Referer")) {
        const std::string origin = originOf(*referer);
        metadata.fromOwnPage = std::find(origins.begin(), origins.end(), origin) != origins.end();
    }
    metadata.serviceWorkerScript = field("Service-Worker").has_value();
    return metadata;
}

asio::awaitable<std::expected<void, ServerError>> LocalServer::Impl::route(Connection& connection,
                                                                           const ServerRequest& request,
                                                                           std::string_view target) {
    using Kind = ResolvedRequest::Kind;
    const auto question = target.find('?');
    const auto resolvedOrFailure = resolver.resolve(target.substr(0, question));
    if (!resolvedOrFailure) co_return std::unexpected(resolvedOrFailure.error());
    const ResolvedRequest& resolved = *resolvedOrFailure;
    if (resolved.kind == Kind::file || resolved.kind == Kind::decryptAudio) {
        const auto verdict = judgeFetch(fetchMetadataOf(request), !resolved.sandboxed);
        if (verdict == FetchVerdict::crossSite || verdict == FetchVerdict::serviceWorkerOutsidePortal) {
            co_await detail::sendText(connection, request, http::status::forbidden, "Forbidden");
            co_return std::expected<void, ServerError>();
        }
        const bool own = verdict == FetchVerdict::allowedForOwnPage;
        if (resolved.sandboxed)
            connection.routeFields = own ? detail::sandboxFieldsForOwnPage : detail::sandboxFields;
        else if (!own)
            connection.routeFields = detail::portalFields;
    } else if (resolved.sandboxed) {
        connection.routeFields = detail::sandboxFields;
    }
    switch (resolved.kind) {
        case Kind::file:
            if (!resolved.confined) {
                co_await detail::sendText(connection, request, http::status::not_found, resolved.notFound);
                co_return std::expected<void, ServerError>();
            }
            co_return co_await serveFile(connection, files, request, resolved.file, resolved.rootLength,
                                         resolved.notFound, resolved.extraHeader);
        case Kind::decryptAudio: {
            const std::string_view query =
                question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
            co_await serveDecryptedAudio(
                connection, request, query, streams,
                [this](std::string_view relative) -> std::optional<detail::OpenFileCache::OpenFile> {
                    const auto file = resolver.downloadedFile(relative);
                    if (!file) return std::nullopt;
                    return files.open(file->path.c_str(), Connection::coarseNow(), file->rootLength);
                },
                log);
            co_return std::expected<void, ServerError>();
        }
        case Kind::health: {
            // No validator: only "*" matches (RFC 9110 §13.1.1), and If-Match with a tag fails.
            const auto condition = detail::evaluateConditions(request, nullptr);
            using Condition = detail::ConditionOutcome::Kind;
            if (condition.kind == Condition::preconditionFailed)
                co_await detail::sendText(connection, request, http::status::precondition_failed,
                                          "Precondition Failed");
            else if (condition.kind == Condition::notModified)
                co_await detail::sendEmpty(connection, request, http::status::not_modified);
            else
                co_await detail::sendText(connection, request, http::status::ok, "OK");
            co_return std::expected<void, ServerError>();
        }
        case Kind::unknown:
            break;
    }
    co_await detail::sendText(connection, request, http::status::not_found, "Not Found");
    co_return std::expected<void, ServerError>();
}

LocalServer::LocalServer(asio::any_io_executor executor, LocalStorageService& storage,
                         const StreamSessionStore& sessions, ComponentLogger log)
    : impl_(std::make_unique<Impl>(std::move(executor), storage, sessions, std::move(log))) {}

LocalServer::~LocalServer() = default;

std::expected<int, ServerError> LocalServer::start(const TlsIdentity& identity, std::uint16_t port) {
    if (impl_->port) {
        impl_->log.info("Already running on port " + std::to_string(*impl_->port));
        return *impl_->port;
    }
    try {
        impl_->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1);
        if (!detail::configureServerTls(impl_->tls.native_handle()))
            throw std::runtime_error("TLS 1.3 is not available");
        impl_->tls.use_certificate_chain(asio::buffer(identity.certificatePem));
        impl_->tls.use_private_key(asio::buffer(identity.privateKeyPem), asio::ssl::context::pem);
        auto bound = detail::bindLoopback(impl_->executor, port);
        if (!bound) throw boost::system::system_error(bound.error());
        impl_->acceptors = std::move(*bound);
        impl_->port = impl_->acceptors.front().local_endpoint().port();
        impl_->origins = clientOrigins(impl_->port, impl_->devServers);
        impl_->certificatePem = identity.certificatePem;
    } catch (const std::exception& e) {
        // asio reports a refused certificate, key or port by exception.
        impl_->log.error("Failed to start", e.what());
        return std::unexpected(ServerError{ServerError::Kind::listen, e.what()});
    }
    impl_->log.success("Started on " + loopbackOrigin(*impl_->port));
    for (auto& acceptor : impl_->acceptors)
        impl_->sessions.spawn(impl_->acceptLoop(acceptor, impl_->acceptWaits.emplace_back(impl_->executor)));
    return *impl_->port;
}

// Works before and after `start`. `serve` consults `origins` for every request, so connections
// already open follow the new list from their next request on.
void LocalServer::setDevelopmentServers(std::vector<std::pair<std::string, std::string>> devServers) {
    impl_->devServers = std::move(devServers);
    impl_->origins = clientOrigins(impl_->port, impl_->devServers);
}

void LocalServer::logStartFailure(const std::string& error) const {
    impl_->log.error("Failed to start", error);
}

// Empty until a start has succeeded.
const std::string& LocalServer::certificatePem() const {
    return impl_->certificatePem;
}

std::optional<int> LocalServer::port() const {
    return impl_->port;
}

std::optional<std::string> LocalServer::baseUrl() const {
    if (!impl_->port) return std::nullopt;
    return loopbackOrigin(*impl_->port);
}

std::optional<std::string> LocalServer::sdkAssetUrl(std::string_view folder, std::string_view file) const {
    auto base = baseUrl();
    if (!base) return std::nullopt;
    return *base + "/sdk/" + std::string(folder) + "/" + std::string(file);
}

// The directory name comes from the storage layer rather than a literal, so the URL follows the
// name used there.
std::optional<std::string> LocalServer::downloadedFileUrl(std::string_view relativePath) const {
    auto base = baseUrl();
    if (!base) return std::nullopt;
    return *base + "/" + std::string(directoryOf(StorageNamespace::downloadedFiles)) + "/" +
           std::string(relativePath);
}

}  // namespace velquin
