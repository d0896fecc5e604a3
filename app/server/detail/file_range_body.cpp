/*
 * Streams a range of an open file behind its response head, using the connection's one reusable
 * buffer. Each chunk is read, transformed in place if the body asks for it, and written before the
 * next is read. The head leaves with the first write, so an empty range would send nothing at all;
 * serveDecryptedAudio writes the head itself in that case.
 */
#include "server/detail/file_range_body.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velquin::detail {

namespace asio = boost::asio;

namespace {

constexpr std::int64_t chunkSize = 256 * 1024;

}  // namespace

asio::awaitable<std::expected<void, ServerError>> sendWithBody(Connection& connection, std::string_view head,
                                                               const FileRangeBody& body) {
    // With `first` 100 and blocks of 16, reading starts at 96 and `skip` is 4.
    const std::int64_t from = body.first - body.first % body.blockSize;
    std::int64_t skip = body.first - from;  // read and transformed, not sent
    // Sized to what is read and left uninitialised.
    const auto capacity = static_cast<std::size_t>(std::min(chunkSize, body.last + 1 - from));
    // Growing the buffer discards its old contents, so `head` must not point into it.
    char* const storage = connection.answerBuffer(head.size() + capacity);
    std::memcpy(storage, head.data(), head.size());
    char* const buffer = storage + head.size();
    std::size_t prefix = head.size();  // head bytes still in front of `buffer`
    for (std::int64_t offset = from; offset <= body.last;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(capacity, body.last + 1 - offset));
        const ssize_t got = ::pread(body.fd, buffer, want, offset);
        if (got <= 0)
            co_return std::unexpected(ServerError{ServerError::Kind::request, "cannot read the file"});
        if (body.transform) {
            if (auto changed = body.transform(buffer, static_cast<std::size_t>(got)); !changed)
                co_return std::unexpected(std::move(changed.error()));
        }
        // pread may return less than asked, so the offset and the skip advance by what really
        // came.
        offset += got;
        const auto dropped = static_cast<std::size_t>(std::min<std::int64_t>(skip, got));
        skip -= static_cast<std::int64_t>(dropped);
        if (dropped == static_cast<std::size_t>(got) && prefix == 0) continue;
        // The head moves up to sit just before the first byte that is sent.
        if (prefix > 0 && dropped > 0) std::memmove(buffer + dropped - prefix, storage, prefix);
        // If the first read held nothing but skipped bytes, this sends the head alone.
        co_await connection.write(buffer + dropped - prefix,
                                  prefix + static_cast<std::size_t>(got) - dropped);
        prefix = 0;
    }
    co_return std::expected<void, ServerError>();
}

}  // namespace velquin::detail
