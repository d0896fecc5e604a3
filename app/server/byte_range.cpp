/*
 * Works out which bytes of a file a Range header asks for, and which content type its name
 * implies. The header's list is cut at commas, each element is classified as malformed, outside
 * the file or a usable span, and the counts decide between one range, the whole file and
 * unsatisfiable. The functions share no state, and the file's length comes from the caller.
 */
#include "server/byte_range.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

namespace velquin {

namespace {

// A run of decimal digits. One too large for 64 bits names a position beyond the end of any
// file, and is read as the largest one, so that the range rules below apply to it.
std::optional<std::int64_t> number(std::string_view text) {
    // Checked before parsing because from_chars would accept a leading minus and stop quietly at
    // the first non-digit, reading "12x" as 12.
    const bool digitsOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly) return std::nullopt;
    std::int64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
    return value;
}

// One element of the list, read against a file of `length` bytes.
struct Element {
    // The difference matters to the list: one malformed element fails the whole header, while an
    // outside one is merely not counted.
    enum class Kind { malformed, outside, span };
    Kind kind;
    std::int64_t start = 0, end = 0;  // inclusive, for a span
};

Element elementOf(std::string_view text, std::int64_t length) {
    constexpr Element malformed{Element::Kind::malformed}, outside{Element::Kind::outside};
    const std::size_t dash = text.find('-');
    // Exactly one dash is allowed, so a signed number such as "5--2" is malformed.
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
        return malformed;
    const std::string_view first = text.substr(0, dash), last = text.substr(dash + 1);
    // Both parts empty ("-"): the whole file, as this server has always read it.
    std::int64_t start = 0, end = length - 1;
    // Suffix form, the last n bytes: with a length of 1000, "-200" gives 800 to 999. A suffix as
    // long as the file or longer starts at 0, and "-0" selects nothing.
    if (first.empty() && !last.empty()) {
        const auto suffix = number(last);
        if (!suffix) return malformed;
        if (*suffix == 0) return outside;
        start = *suffix >= length ? 0 : length - *suffix;
    } else if (!first.empty()) {
        const auto from = number(first);
        // With a length of 1000, "500-" ends at 999, and "900-5000" is clamped to 900 to 999.
        const auto to = last.empty() ? std::optional<std::int64_t>(length - 1) : number(last);
        if (!from || !to) return malformed;
        start = *from;
        end = std::min(*to, length - 1);
    }
    // Also catches reversed bounds such as "5-2", and every element for an empty file, where start
    // 0 is already not below the length.
    if (start < 0 || start >= length || end < start) return outside;
    return {Element::Kind::span, start, end};
}

}  // namespace

ByteRangeRequest parseByteRange(std::optional<std::string_view> header, std::int64_t length) {
    constexpr std::string_view prefix = "bytes=";
    if (!header || !header->starts_with(prefix)) return ByteRangeRequest{};
    const ByteRangeRequest unsatisfiable{ByteRangeRequest::Kind::unsatisfiable, 0, 0};
    const std::string_view list = header->substr(prefix.size());
    ByteRangeRequest first{ByteRangeRequest::Kind::range};
    int satisfiable = 0;
    // Without a further comma the element runs to the end of the list, and at then becomes size +
    // 1, which ends the loop. An empty list passes once, is skipped as empty text and so ends as
    // unsatisfiable.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view text = trimmed(list.substr(at, comma - at), " \t");
        at = comma + 1;
        if (text.empty()) continue;
        const Element element = elementOf(text, length);
        // Returns at once, even when earlier elements were usable: "0-99,abc" is unsatisfiable as
        // a whole.
        if (element.kind == Element::Kind::malformed) return unsatisfiable;
        // The kind is tested first so that only spans are counted; the bounds are kept from the
        // first one. With a length of 1000, "0-99,5000-" has one usable span and yields 0 to 99.
        if (element.kind == Element::Kind::span && ++satisfiable == 1) {
            first.start = element.start;
            first.end = element.end;
        }
    }
    if (satisfiable == 0) return unsatisfiable;
    // Two or more: the whole file with 200.
    return satisfiable == 1 ? first : ByteRangeRequest{};
}

// The returned view points into string literals, so it stays valid after the path is gone.
std::string_view mimeTypeFor(std::string_view path) {
    // Extensions must be listed in lower case, because the file's extension is lowered before the
    // comparison.
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mov", "video/quicktime"},
        {"avi", "video/x-msvideo"},
        {"mkv", "video/x-matroska"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"pdf", "application/pdf"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"xml", "application/xml"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"map", "application/json"},
        {"zip", "application/zip"},
        {"tar", "application/x-tar"},
        {"gz", "application/gzip"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"md", "text/markdown"},
    };
    // Cut down to the file name first, so that a dot in a directory name, as in "v1.2/readme", is
    // not taken for an extension.
    const std::string_view name =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // A name whose only dot is its first character, such as ".json", counts as having no
    // extension. Otherwise the last dot decides: "a.tar.gz" is looked up as "gz".
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const std::string extension = asciiLower(name.substr(dot + 1));
    for (const auto& [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

}  // namespace velquin
