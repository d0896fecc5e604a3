/*
 * Ties the engine's life to its CurlMulti, whose full type is seen only here.
 */
#include "http/http_engine.hpp"

#include "http/detail/curl_multi.hpp"

namespace velquin {

HttpEngine::HttpEngine(boost::asio::any_io_executor executor)
    : multi_(std::make_unique<detail::CurlMulti>(std::move(executor))) {}

// Defined here because unique_ptr can delete only a complete type.
HttpEngine::~HttpEngine() = default;

void HttpEngine::initialiseProcess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

}  // namespace velquin
