#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>

#include "server/detail/http.hpp"
#include "server/server_error.hpp"

namespace velquin::detail {

// The body of an answer: bytes [first, last] of an open file, read a chunk at a time and, when
// the route says so, changed in place on the way out (the audio route decrypts them). As with
// Beast's file_body, the body only says what to read; `sendWithBody` puts it on the wire.
struct FileRangeBody {
    // Changes `size` bytes in place; the chunks come in file order, so a transform may keep state
    // from one to the next.
    using Transform = std::function<std::expected<void, ServerError>(char* data, std::size_t size)>;

    FileRangeBody(int fd, std::int64_t first, std::int64_t last, Transform transform = {},
                  std::int64_t blockSize = 1)
        : fd(fd), first(first), last(last), transform(std::move(transform)), blockSize(blockSize) {}

    int fd;
    std::int64_t first;
    std::int64_t last;  // inclusive
    Transform transform;
    // A transform that works in blocks counted from the start of the file (a counter-mode
    // cipher) gives their size: reading then starts at the block boundary at or before `first`,
    // and the bytes in front of `first` pass through the transform but are not sent.
    std::int64_t blockSize;
};

// Sends `head`, then the body. The head goes out in front of the body's first bytes, in the
// buffer the TLS layer encrypts from, so a small answer leaves in as few records as its size
// allows; each chunk is read straight into that buffer. A read that fails or meets the end of the file
// early, or a transform that fails, is returned once part of the answer may be gone: the caller can only end
// the connection. A failed write throws, as every write does.
boost::asio::awaitable<std::expected<void, ServerError>> sendWithBody(Connection& connection,
                                                                      std::string_view head,
                                                                      const FileRangeBody& body);

}  // namespace velquin::detail
