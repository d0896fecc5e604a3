// The server's parsers of outside input: Range headers (against any file length) and the
// percent-decoding of paths and queries. They never throw.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/percent_encoding.hpp"
#include "server/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    std::int64_t length = 0;
    for (int i = 0; i < 8; ++i) length = length << 8 | data[i];
    length &= 0x7fffffffffffffffLL;
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    if (const auto range = velquin::parseByteRange(std::string_view(text), length);
        range.kind == velquin::ByteRangeRequest::Kind::range &&
        !(0 <= range.start && range.start <= range.end && range.end < length))
        __builtin_trap();  // a satisfiable range must lie inside the file
    if (const auto decoded = velquin::strictPercentDecode(text); decoded && decoded->size() > text.size())
        __builtin_trap();
    (void)velquin::percentDecode(text, true);
    (void)velquin::mimeTypeFor(text);
    return 0;
}
