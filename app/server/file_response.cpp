#include "server/file_response.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "server/byte_range.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t chunkSize = 256 * 1024;

}  // namespace

asio::awaitable<void> serveFile(detail::ServerStream& stream, const detail::ServerRequest& request,
                                const std::filesystem::path& path, std::string_view notFoundText,
                                std::optional<std::pair<std::string, std::string>> extraHeader) {
    FileHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        co_await detail::sendText(stream, request, http::status::not_found, notFoundText);
        co_return;
    }
    const std::int64_t length = st.st_size;
    std::optional<std::string_view> rangeHeader;
    if (auto it = request.find(http::field::range); it != request.end()) rangeHeader = it->value();
    const ByteRangeRequest range = parseByteRange(rangeHeader, length);

    http::response<http::empty_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, mimeTypeFor(path.string()));
    detail::setCorsHeaders(response);
    if (extraHeader) response.set(extraHeader->first, extraHeader->second);
    response.set(http::field::accept_ranges, "bytes");
    response.keep_alive(request.keep_alive());
    const auto body = detail::applyRange(response, range, length);
    if (!body) {
        co_await http::async_write(stream, response, asio::use_awaitable);
        co_return;
    }
    const auto [start, end] = *body;
    response.content_length(static_cast<std::uint64_t>(end - start + 1));
    http::response_serializer<http::empty_body> serializer(response);
    co_await http::async_write_header(stream, serializer, asio::use_awaitable);
    if (request.method() == http::verb::head) co_return;

    // Only the asked-for bytes are read, a chunk at a time.
    // Sized to what is sent and left uninitialised: most answers are small files.
    const auto capacity = static_cast<size_t>(std::min<std::int64_t>(chunkSize, end - start + 1));
    std::unique_ptr<char[]> storage(new char[capacity]);
    char* const buffer = storage.get();
    for (std::int64_t offset = start; offset <= end;) {
        const auto want = static_cast<size_t>(std::min<std::int64_t>(chunkSize, end + 1 - offset));
        const ssize_t got = ::pread(file.fd, buffer, want, offset);
        // The status line is gone: a failed read can only end the connection.
        if (got <= 0) throw boost::system::system_error(asio::error::connection_aborted);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
        co_await asio::async_write(stream, asio::buffer(buffer, static_cast<size_t>(got)),
                                   asio::use_awaitable);
        offset += got;
    }
}

}  // namespace velquin
