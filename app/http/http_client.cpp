/*
 * Turns the short GET call into a full HttpRequest, leaving method, headers and redirects at their
 * defaults, and awaits the virtual request().
 */
#include "http/http_client.hpp"

namespace velquin {

boost::asio::awaitable<HttpClient::Result> HttpClient::get(std::string url, StatusRule accept,
                                                           std::size_t bodyLimit) {
    HttpRequest request;
    request.url = std::move(url);
    request.accept = std::move(accept);
    request.bodyLimit = bodyLimit;
    co_return co_await this->request(std::move(request));
}

}  // namespace velquin
