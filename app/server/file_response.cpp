#include "server/file_response.hpp"

#include "server/byte_range.hpp"
#include "server/detail/conditional_request.hpp"
#include "server/detail/file_range_body.hpp"
#include "server/detail/http_date.hpp"
#include "server/detail/open_file_cache.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace http = boost::beast::http;

asio::awaitable<std::expected<void, ServerError>> serveFile(
    detail::Connection& connection, detail::OpenFileCache& files, const detail::ServerRequest& request,
    const std::string& path, std::string_view notFoundText,
    const std::optional<std::pair<std::string, std::string>>& extraHeader) {
    const auto file = files.open(path.c_str());
    if (!file) {
        co_await detail::sendText(connection, request, http::status::not_found, notFoundText);
        co_return std::expected<void, ServerError>();
    }
    const std::int64_t length = file->size;
    // From the stat the file was opened with: validators cost no system call of their own.
    const auto validators = detail::validatorsOf(file->st, detail::HttpDateCache::coarseNow());
    const auto condition = detail::evaluateConditions(request, &validators);
    using Condition = detail::ConditionOutcome::Kind;
    if (condition.kind == Condition::preconditionFailed) {
        co_await detail::sendText(connection, request, http::status::precondition_failed,
                                  "Precondition Failed");
        co_return std::expected<void, ServerError>();
    }
    std::optional<std::string_view> rangeHeader;
    if (auto it = request.find(http::field::range); it != request.end() && condition.rangeAllowed)
        rangeHeader = it->value();
    const auto parsed = parseByteRange(rangeHeader, length);
    if (!parsed) co_return std::unexpected(parsed.error());
    const ByteRangeRequest& range = *parsed;

    detail::ResponseHead response(http::status::ok, request, connection);
    detail::setCommonHeaders(response, connection);
    if (extraHeader) response.set(extraHeader->first, extraHeader->second);
    response.set("ETag", validators.etag);
    detail::HttpDateText lastModified;
    response.set("Last-Modified", detail::formatHttpDate(validators.lastModified, lastModified));
    if (condition.kind == Condition::notModified) {
        response.setStatus(http::status::not_modified);
        const std::string& head = response.text(0);
        co_await connection.write(head.data(), head.size());
        co_return std::expected<void, ServerError>();
    }
    response.set("Content-Type", mimeTypeFor(path));
    response.set("Accept-Ranges", "bytes");
    const auto body = detail::applyRange(response, range, length);
    const std::int64_t size = body ? body->second - body->first + 1 : 0;
    const std::string& head = response.text(static_cast<std::uint64_t>(size));
    if (!body || size == 0 || request.method() == http::verb::head) {
        co_await connection.write(head.data(), head.size());
        co_return std::expected<void, ServerError>();
    }

    // Only the asked-for bytes are read, a chunk at a time.
    const auto sent = co_await detail::sendWithBody(
        connection, head, detail::FileRangeBody(file->fd(), body->first, body->second));
    // The status line may be gone: a failed read can only end the connection, which asio's way
    // of saying so does.
    if (!sent) throw boost::system::system_error(asio::error::connection_aborted);
    co_return std::expected<void, ServerError>();
}

}  // namespace velquin
