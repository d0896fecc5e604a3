#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velquin {

// What a Range header asks of a file of `length` bytes.
struct ByteRangeRequest {
    enum class Kind { whole, range, unsatisfiable };
    Kind kind = Kind::whole;
    std::int64_t start = 0;
    std::int64_t end = 0;  // inclusive
};

// What a Range header asks of a file: a "bytes=" list of ranges (suffix form, open end, end
// clamped to the file), its elements parted by commas with optional blanks and empty elements
// skipped (RFC 9110 §5.6.1). No header, or another unit, is the whole file; so is a list with
// more than one satisfiable range, which is answered whole rather than as a multipart body (a
// server may ignore Range). None satisfiable, or an element that is not a range of decimal
// numbers, is unsatisfiable: a client's header never makes a server error.
ByteRangeRequest parseByteRange(std::optional<std::string_view> header, std::int64_t length);

// The content type of a file, by the extension of its name.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace velquin
