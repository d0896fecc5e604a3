#include "http/app_http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "core/ascii.hpp"
#include "core/atomic_file.hpp"
#include "http/detail/curl_multi.hpp"
#include "http/request_body.hpp"
#include "log/url_redaction.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compares exactly, so the argument must be lower case, as onHeader stores the names. A repeated
// header yields its first value.
std::optional<std::string> HttpResponse::header(std::string_view lowerName) const {
    for (const auto& [name, values] : headers)
        if (name == lowerName && !values.empty()) return values.front();
    return std::nullopt;
}

namespace {

// The system's roots and the extra ones, as one PEM blob; empty when no extra roots are set.
std::string& caBundle() {
    static std::string bundle;
    return bundle;
}

// "Name;" is curl's way of sending a header with an empty value.
curl_slist* appendHeader(curl_slist* list, const std::string& name, const std::string& value) {
    return curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
}

}  // namespace

// Returns before touching the shared bundle when the extra file cannot be read, so the earlier
// setting stays in force. The probe handle sends nothing; it is asked for the path of curl's
// default bundle.
std::expected<void, HttpError> AppHttpClient::setExtraCaFile(const fs::path& pemFile) {
    const auto extra = readWholeFile(pemFile);
    if (!extra)
        return std::unexpected(HttpError{HttpError::Kind::io,
                                         "Cannot read " + pemFile.string() + ": " + extra.error().message()});
    std::string system;
    CURL* probe = curl_easy_init();
    char* defaultBundle = nullptr;
    if (probe != nullptr && curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK &&
        defaultBundle)
        system = readWholeFile(defaultBundle).value_or("");
    if (probe != nullptr) curl_easy_cleanup(probe);
    // The newline keeps the last END line of the first file apart from the BEGIN line of the
    // second when the first has no final line break. run() lends this buffer to curl without
    // copying, so it must not be replaced while transfers run.
    caBundle() = system + "\n" + *extra;
    return {};
}

// One transfer: the easy handle, what it collects, and the watchdog for stalled responses.
struct AppHttpClient::Transfer {
    // curl and the callbacks below hold this object's address, so it must stay in place until the
    // transfer is over.
    Transfer(asio::any_io_executor executor, Timeouts timeouts)
        : easy(curl_easy_init()), stallTimer(std::move(executor)), timeouts(timeouts) {}
    ~Transfer() {
        // The easy handle goes first, because it still refers to the header list.
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (headerList != nullptr) curl_slist_free_all(headerList);
        if (fd >= 0) ::close(fd);
    }

    CURL* easy;
    curl_slist* headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string url;
    HttpResponse response;
    // Empty accepts every status.
    StatusRule accept;
    bool statusChecked = false;
    long refusedStatus = 0;

    int fd = -1;                // downloads write here instead of into the response
    std::size_t bodyLimit = 0;  // for a body kept in memory; 0 for a download
    bool tooLarge = false;
    fs::path destination;
    ProgressCallback progress;
    std::int64_t received = 0;
    // -1 while the length is unknown.
    std::int64_t total = -1;

    asio::steady_timer stallTimer;
    // Moved forward by connecting, by header lines and by body data; the watchdog measures silence
    // from here.
    Clock::time_point lastData;
    // Tells a receive time-out from a connect time-out, as both end with CURLE_OPERATION_TIMEDOUT.
    bool stalled = false;
    int writeError = 0;  // errno of a failed write to the file, 0 when none failed
    Timeouts timeouts;
    std::function<void(CURLcode)> finish;  // completes the waiting request once

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        t.lastData = Clock::now();
        // Each response of a redirect chain starts over; only the last one's headers count.
        if (line.starts_with("HTTP/")) {
            t.response.headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            const std::string name = asciiLower(trimmed(line.substr(0, colon)));
            const std::string value(trimmed(line.substr(colon + 1)));
            auto it = std::find_if(t.response.headers.begin(), t.response.headers.end(),
                                   [&](auto& h) { return h.first == name; });
            if (it == t.response.headers.end())
                t.response.headers.push_back({name, {value}});
            else
                it->second.push_back(value);
        }
        return size * count;
    }

    // Checked once the body starts: a refused status stops the transfer before its body is kept.
    bool statusAccepted() {
        if (statusChecked) return true;
        statusChecked = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (accept && !accept(status)) {
            refusedStatus = status;
            return false;
        }
        // The length is known only when the body arrives as sent: Content-Length counts the
        // coded bytes, the callbacks the decoded ones, whatever the coding (gzip, br, zstd, ...).
        const auto encoding = response.header("content-encoding");
        const auto length = response.header("content-length");
        const bool encoded = encoding && !encoding->empty() && asciiLower(*encoding) != "identity";
        total = !encoded && length ? std::strtoll(length->c_str(), nullptr, 10) : -1;
        // An announced length over the limit is refused before a byte of the body is kept.
        if (fd < 0 && bodyLimit > 0 && total > static_cast<std::int64_t>(bodyLimit)) {
            tooLarge = true;
            return false;
        }
        return true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        t.lastData = Clock::now();
        if (!t.statusAccepted()) return 0;
        if (t.fd >= 0) {
            for (size_t done = 0; done < bytes;) {
                const ssize_t n = ::write(t.fd, data + done, bytes - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // Taken now: curl and the loop make further calls before the failure is described.
                    t.writeError = n < 0 ? errno : ENOSPC;
                    return 0;
                }
                done += static_cast<size_t>(n);
            }
        } else {
            if (t.bodyLimit > 0 && bytes > t.bodyLimit - t.response.body.size()) {
                t.tooLarge = true;
                return 0;
            }
            t.response.body.append(data, bytes);
        }
        t.received += static_cast<std::int64_t>(bytes);
        if (t.progress) t.progress(t.received, t.total);
        return bytes;
    }

    // Called by curl once connected, just before the request goes out: from here on silence
    // longer than the receive time-out ends the transfer.
    static int onConnected(void* self, char*, char*, int, int) {
        auto& t = *static_cast<Transfer*>(self);
        t.lastData = Clock::now();
        t.watchForStall();
        return CURL_PREREQFUNC_OK;
    }

    // The timer is not moved for each chunk; on expiry it looks at `lastData` and waits for the
    // remainder. With 10 s allowed, the connection made at 0 s and the last data at 4 s, it fires
    // at 10 s, sees 6 s of silence and waits until 14 s. A second call, as on a redirect, replaces
    // the pending wait, because expires_at cancels it.
    void watchForStall() {
        stallTimer.expires_at(lastData + timeouts.receive);
        stallTimer.async_wait([this](boost::system::error_code ec) {
            // Cancelled: the Transfer may be gone by now, so `this` must not be used.
            if (ec) return;
            if (Clock::now() - lastData < timeouts.receive) return watchForStall();
            stalled = true;
            finish(CURLE_OPERATION_TIMEDOUT);
        });
    }
};

AppHttpClient::AppHttpClient(HttpEngine& engine, Timeouts timeouts, Schemes schemes)
    : http_(engine), engine_(engine.multi()), timeouts_(timeouts), schemes_(schemes) {}

namespace {

HttpError describe(CURLcode code, const char* errorText, const std::string& url, bool stalled,
                   long refusedStatus, int writeError, std::chrono::milliseconds receive, bool httpsOnly,
                   std::size_t tooLargeOver) {
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    // These texts reach the log: the query of a download or relay URL may hold its token.
    const std::string shown = redactUrl(url);
    auto error = [&](HttpError::Kind kind, const std::string& what) {
        return HttpError{kind, what + " (" + shown + ")", 0};
    };
    if (refusedStatus != 0)
        return HttpError{HttpError::Kind::status,
                         "HTTP status " + std::to_string(refusedStatus) + " (" + shown + ")", refusedStatus};
    if (tooLargeOver > 0)
        return error(HttpError::Kind::tooLarge,
                     "Response too large: more than " + std::to_string(tooLargeOver) + " bytes");
    if (stalled)
        return error(HttpError::Kind::receiveTimeout,
                     "Receive timeout: no data for " + std::to_string(receive.count()) + " ms");
    if (writeError != 0)
        return error(HttpError::Kind::io,
                     "Cannot write the downloaded file: " + std::string(std::strerror(writeError)));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && httpsOnly)
        return error(HttpError::Kind::invalidUrl, "Not an HTTPS URL (redirects included): " + detail);
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return error(HttpError::Kind::invalidUrl, "Invalid URL: " + detail);
        case CURLE_OPERATION_TIMEDOUT:
            return error(HttpError::Kind::connectTimeout, "Connect timeout: " + detail);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return error(HttpError::Kind::tls, "TLS failure: " + detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_TOO_MANY_REDIRECTS:
            return error(HttpError::Kind::connection, "Connection failed: " + detail);
        default:
            return error(HttpError::Kind::other, "Request failed: " + detail);
    }
}

}  // namespace

asio::awaitable<std::expected<HttpResponse, HttpError>> AppHttpClient::run(Transfer& t) {
    CURL* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
    // The page chooses URLs: nothing but the web's own schemes, before and after redirects.
    // A client for code and configuration takes nothing but HTTPS, on every hop of a redirect.
    const char* schemes = schemes_ == Schemes::httpsOnly ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    if (!caBundle().empty()) {
        curl_blob blob{caBundle().data(), caBundle().size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (t.headerList != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
    // The platform's answer replaces the environment's, its exceptions (no_proxy) included: an
    // empty proxy is a direct connection, and an empty exception list lets none of them apply.
    if (const auto route = co_await http_.routeFor(t.url, timeouts_.connect)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, route->proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (!caBundle().empty()) {
            curl_blob blob{caBundle().data(), caBundle().size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
        }
    }

    const auto executor = engine_.executor();
    const CURLcode code = co_await asio::async_initiate<decltype(asio::use_awaitable), void(CURLcode)>(
        [&](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            // The cancellation handler may outlive this transfer: it reaches it only through
            // `live`, which is cleared once the wait is over.
            auto live = std::make_shared<Transfer*>(&t);
            // Whoever comes first (curl, the stall watchdog, a cancellation) completes the wait.
            t.finish = [this, &t, pending, live, executor](CURLcode result) {
                if (!pending->has_value()) return;
                *live = nullptr;
                engine_.abort(t.easy);
                t.stallTimer.cancel();
                auto done = std::move(**pending);
                pending->reset();
                asio::post(executor, [done = std::move(done), result]() mutable { std::move(done)(result); });
            };
            if (slot.is_connected())
                slot.assign([live](asio::cancellation_type) {
                    if (Transfer* transfer = *live) transfer->finish(CURLE_ABORTED_BY_CALLBACK);
                });
            if (!engine_.start(easy, [live](CURLcode result) {
                    if (Transfer* transfer = *live) transfer->finish(result);
                }))
                t.finish(CURLE_FAILED_INIT);
        },
        asio::use_awaitable);

    if (code == CURLE_ABORTED_BY_CALLBACK) throw boost::system::system_error(asio::error::operation_aborted);
    if (code == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
        if (t.accept && !t.accept(t.response.status)) t.refusedStatus = t.response.status;
        if (t.refusedStatus == 0) co_return std::move(t.response);
    }
    co_return std::unexpected(describe(code, t.errorText, t.url, t.stalled, t.refusedStatus, t.writeError,
                                       timeouts_.receive, schemes_ == Schemes::httpsOnly,
                                       t.tooLarge ? t.bodyLimit : 0));
}

asio::awaitable<std::expected<HttpResponse, HttpError>> AppHttpClient::request(HttpRequest request) {
    Transfer t(engine_.executor(), timeouts_);
    t.url = request.url;
    t.accept = request.accept;
    t.bodyLimit = request.bodyLimit;
    std::string method = request.method;
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    for (const auto& [name, value] : request.headers) t.headerList = appendHeader(t.headerList, name, value);
    if (request.body && !request.body->is_null()) {
        auto encoded = encodeRequestBody(*request.body, request.headers);
        if (encoded.contentType)
            t.headerList = curl_slist_append(t.headerList, ("Content-Type: " + *encoded.contentType).c_str());
        // curl would otherwise hold large bodies back waiting for "100 Continue".
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encoded.bytes.size()));
        curl_easy_setopt(t.easy, CURLOPT_COPYPOSTFIELDS, encoded.bytes.c_str());
        if (method != "POST") curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(t.easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request.followRedirects && (method == "GET" || method == "HEAD")) {
        curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, 10L);
    }
    co_return co_await run(t);
}

asio::awaitable<std::expected<HttpResponse, HttpError>> AppHttpClient::download(std::string url,
                                                                                fs::path destination,
                                                                                HttpHeaders headers,
                                                                                StatusRule accept,
                                                                                ProgressCallback progress) {
    Transfer t(engine_.executor(), timeouts_);
    t.url = std::move(url);
    t.accept = std::move(accept);
    t.progress = std::move(progress);
    t.destination = destination;
    for (const auto& [name, value] : headers) t.headerList = appendHeader(t.headerList, name, value);
    curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, 10L);
    // Larger reads mean fewer writes to the file for large bodies.
    curl_easy_setopt(t.easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    // From here on onBody writes to this file and `response.body` stays empty. A file already
    // there is emptied at once, and a failed transfer removes it.
    t.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.fd < 0)
        co_return std::unexpected(HttpError{
            HttpError::Kind::io, "Cannot create " + destination.string() + ": " + std::strerror(errno), 0});
    std::optional<std::expected<HttpResponse, HttpError>> outcome;
    try {
        outcome = co_await run(t);
    } catch (...) {
        ::unlink(destination.c_str());  // cancelled: no partial file either
        throw;
    }
    // Covers refused statuses as well as broken transfers. The descriptor is still open; unlink
    // removes just the name, and ~Transfer closes the file.
    if (!outcome->has_value()) ::unlink(destination.c_str());
    co_return std::move(*outcome);
}

}  // namespace velquin
