#include "server/file_response.hpp"

#include "server/byte_range.hpp"
#include "server/detail/conditional_request.hpp"
#include "server/detail/file_range_body.hpp"
#include "server/detail/http_date.hpp"
#include "server/detail/open_file_cache.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

using AnswerFields = detail::OpenFileCache::AnswerFields;

// The validators and content type of a file's answers, from the stat it was opened with (no
// system call of their own), made once per opened file. A modification time still in the
// future is capped at each answer's time, so that one is made afresh every time.
const AnswerFields& answerFieldsOf(const detail::OpenFileCache::OpenFile& file, std::string_view path) {
    static thread_local AnswerFields scratch;
    if (file.handle->answerFields) return *file.handle->answerFields;
    const std::time_t now = detail::HttpDateCache::coarseNow();
    AnswerFields& fields = file.st.st_mtim.tv_sec <= now ? file.handle->answerFields.emplace() : scratch;
    fields.validators = detail::validatorsOf(file.st, now);
    fields.lastModifiedSize =
        detail::formatHttpDate(fields.validators.lastModified, fields.lastModified).size();
    fields.contentType = mimeTypeFor(path);
    return fields;
}

}  // namespace

asio::awaitable<std::expected<void, ServerError>> serveFile(
    detail::Connection& connection, detail::OpenFileCache& files, const detail::ServerRequest& request,
    const std::string& path, std::size_t rootLength, std::string_view notFoundText,
    const std::optional<std::pair<std::string, std::string>>& extraHeader) {
    const auto file = files.open(path.c_str(), detail::Connection::coarseNow(), rootLength);
    if (!file) {
        co_await detail::sendText(connection, request, http::status::not_found, notFoundText);
        co_return std::expected<void, ServerError>();
    }
    const std::int64_t length = file->size;
    const auto& fields = answerFieldsOf(*file, path);
    const detail::Validators& validators = fields.validators;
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
    const ByteRangeRequest range = parseByteRange(rangeHeader, length);

    detail::ResponseHead response(http::status::ok, request, connection);
    detail::setCommonHeaders(response, connection);
    if (extraHeader) response.set(extraHeader->first, extraHeader->second);
    response.set("ETag", validators.etag);
    response.set("Last-Modified", std::string_view(fields.lastModified.data(), fields.lastModifiedSize));
    if (condition.kind == Condition::notModified) {
        response.setStatus(http::status::not_modified);
        const std::string& head = response.text(0);
        co_await connection.write(head.data(), head.size());
        co_return std::expected<void, ServerError>();
    }
    response.set("Content-Type", fields.contentType);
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
