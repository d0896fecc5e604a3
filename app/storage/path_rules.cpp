/*
 * Turns a name into a segment of ASCII letters, digits, "_" and "-", and cuts a path at its
 * slashes. Neither function calls the other. Since sanitiseSegment also replaces "/" and ".", a
 * caller that wants to keep directories has to split first and sanitise each piece.
 */
#include "storage/path_rules.hpp"

namespace velquin {

namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Length of the UTF-8 sequence starting with `lead`, or 1 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards would pass U+10FFFF, so these
    // count as single bytes.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

}  // namespace

std::string sanitiseSegment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (size_t i = 0; i < segment.size();) {
        const auto c = static_cast<unsigned char>(segment[i]);
        if (c < 0x80) {
            out.push_back(keptAsIs(c) ? static_cast<char>(c) : '_');
            ++i;
            continue;
        }
        size_t length = sequenceLength(c);
        // A truncated or broken sequence gives up one byte and the rest is looked at afresh: E2 82
        // 41 becomes "__A".
        bool whole = i + length <= segment.size();
        for (size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(segment[i + k]) & 0xC0) == 0x80;
        if (!whole) length = 1;
        // Four-byte sequences are the code points that UTF-16 writes as a surrogate pair.
        out.append(length == 4 ? "__" : "_");
        i += length;
    }
    return out;
}

std::vector<std::string_view> splitSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        segments.push_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        // An empty path yields one empty segment and "a/" yields "a" and "". The views point into
        // the caller's text, which must outlive them.
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

}  // namespace velquin
