#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <string>

#include "http/http_types.hpp"

namespace velquin {

// What services need of HTTP. They take it by reference, so that the real client (curl on the
// logic loop) stays out of their headers and tests can answer with a fake. Logic thread only.
class HttpClient {
  public:
    using Result = std::expected<HttpResponse, HttpError>;

    virtual ~HttpClient() = default;

    virtual boost::asio::awaitable<Result> request(HttpRequest request) = 0;
    // Streams the body into `destination` (replacing it); the partial file is removed on failure.
    // The response's body stays empty.
    virtual boost::asio::awaitable<Result> download(std::string url, std::filesystem::path destination,
                                                    HttpHeaders headers, StatusRule accept,
                                                    ProgressCallback progress) = 0;

    // A GET of `url` with redirects followed; a body over `bodyLimit` fails the request.
    boost::asio::awaitable<Result> get(std::string url, StatusRule accept = below400,
                                       std::size_t bodyLimit = defaultBodyLimit);
};

}  // namespace velquin
