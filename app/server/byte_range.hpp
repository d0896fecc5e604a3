#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace velquin {

// What a Range header asks of a file of `length` bytes.
struct ByteRangeRequest {
    enum class Kind { whole, range, unsatisfiable };
    Kind kind = Kind::whole;
    std::int64_t start = 0;
    std::int64_t end = 0;  // inclusive
};

// Thrown for a range part that is not a decimal integer (the server answers 500).
struct MalformedRange : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// A single "bytes=" range: suffix form, open end, end clamped to the file; anything that does
// not name bytes of the file is unsatisfiable. `header` absent or without "bytes=" means the
// whole file.
ByteRangeRequest parseByteRange(std::optional<std::string_view> header, std::int64_t length);

// The content type of a file, by the extension of its name.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace velquin
