#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "http/http_client.hpp"
#include "http/http_engine.hpp"

namespace velquin {

// Every outgoing HTTP request goes through one of these: a connect time-out, a receive
// time-out (no data for that long), per-request status rules, redirects followed for GET and
// HEAD, only http and https (or https alone), the system's certificate store (plus the extra roots given by
// setExtraCaFile), the proxy the engine's lookup names for the request's URL (redirects keep
// it). Any number of requests may run at once. Logic thread only.
class AppHttpClient final : public HttpClient {
  public:
    struct Timeouts {
        std::chrono::milliseconds connect{10'000};
        std::chrono::milliseconds receive{10'000};
    };

    // What a request may reach, the first URL and every redirect alike: the page's requests go
    // to the web's own schemes, code and configuration only over HTTPS.
    enum class Schemes { httpAndHttps, httpsOnly };

    AppHttpClient(HttpEngine& engine, Timeouts timeouts, Schemes schemes = Schemes::httpAndHttps);
    explicit AppHttpClient(HttpEngine& engine) : AppHttpClient(engine, Timeouts{}) {}

    // PEM roots trusted in addition to the system's, for every client of the process (a
    // development setting). Call before the first request; an unreadable file is an error.
    static std::expected<void, HttpError> setExtraCaFile(const std::filesystem::path& pemFile);

    boost::asio::awaitable<Result> request(HttpRequest request) override;
    boost::asio::awaitable<Result> download(std::string url, std::filesystem::path destination,
                                            HttpHeaders headers, StatusRule accept,
                                            ProgressCallback progress) override;

    const Timeouts& timeouts() const { return timeouts_; }

  private:
    struct Transfer;
    boost::asio::awaitable<std::expected<HttpResponse, HttpError>> run(Transfer& transfer);

    HttpEngine& http_;
    detail::CurlMulti& engine_;
    Timeouts timeouts_;
    Schemes schemes_;
};

}  // namespace velquin
