/*
 * Checks and repairs UTF-8 with one routine that measures the sequence at a given byte. The
 * validator steps from sequence to sequence and stops at the first failure, while the lossy
 * conversion replaces a byte and goes on. Both therefore agree on what is well formed.
 */
#include "core/utf8.hpp"

namespace velquin {

namespace {

// The length of the well-formed sequence that starts at `p`, 0 when none does.
int sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII. Like stray continuation bytes and F5 to
    // FF, they end in the 0 branch.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so p[1] and the bytes after it are read only when they exist.
    if (end - p < length || p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

int utf8SequenceLength(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    return sequenceLength(begin + at, begin + bytes.size());
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    for (const auto* p = begin; p < end;) {
        const int length = sequenceLength(p, end);
        if (length > 0) {
            out.append(bytes.substr(p - begin, length));
            p += length;
        } else {
            out += "\xEF\xBF\xBD";
            // One byte only, so that good text after a broken start survives: E2 82 41 gives two
            // U+FFFD and then "A".
            ++p;
        }
    }
    return out;
}

}  // namespace velquin
