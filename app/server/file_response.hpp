#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/detail/http.hpp"
#include "server/server_error.hpp"

namespace velquin {

namespace detail {
class OpenFileCache;
}

// Answers GET or HEAD with a local file, opened through `files` (below the root that the first
// `rootLength` characters of `path` name, without following links, unless it is 0): 404 with `notFoundText`
// when there is no regular file, else its content (or the one byte range asked for), streamed from disk in
// chunks. Fails, before anything is sent, for a range that is not made of numbers.
boost::asio::awaitable<std::expected<void, ServerError>> serveFile(
    detail::Connection& connection, detail::OpenFileCache& files, const detail::ServerRequest& request,
    const std::string& path, std::size_t rootLength, std::string_view notFoundText,
    const std::optional<std::pair<std::string, std::string>>& extraHeader);

}  // namespace velquin
