#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "server/server_error.hpp"

namespace velquin {

// What a Range header asks of a file of `length` bytes.
struct ByteRangeRequest {
    enum class Kind { whole, range, unsatisfiable };
    Kind kind = Kind::whole;
    std::int64_t start = 0;
    std::int64_t end = 0;  // inclusive
};

// A single "bytes=" range: suffix form, open end, end clamped to the file; anything that does
// not name bytes of the file is unsatisfiable. `header` absent or without "bytes=" means the
// whole file. A range part that is not a decimal integer is an error (the server answers 500).
std::expected<ByteRangeRequest, ServerError> parseByteRange(std::optional<std::string_view> header,
                                                            std::int64_t length);

// The content type of a file, by the extension of its name.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace velquin
