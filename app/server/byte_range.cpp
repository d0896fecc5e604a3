/*
 * Works out which bytes of a file a Range header selects and which content type a file name stands
 * for. parseByteRange cuts the header at its dashes, reads the parts through number, and computes
 * an inclusive start and end that one last check holds against the length. In a range of two
 * parts, text that is not a number is an error, while numbers that miss the file are an ordinary
 * unsatisfiable result. Both functions work from their arguments alone and open no file.
 */
#include "server/byte_range.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velquin {

namespace {

// A run of decimal digits. One too large for 64 bits names a position beyond the end of any
// file, and is read as the largest one, so that the range rules below apply to it.
std::expected<std::int64_t, ServerError> number(std::string_view text) {
    // Needed before from_chars, which accepts a leading minus and stops quietly at the first
    // character it cannot use, reading "12x" as 12.
    const bool digitsOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly)
        return std::unexpected(
            ServerError{ServerError::Kind::request, "Invalid range value: " + std::string(text)});
    std::int64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value unchanged on overflow, so without this line a huge position would be
    // read as 0, the first byte.
    if (parsed.ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
    return value;
}

}  // namespace

std::expected<ByteRangeRequest, ServerError> parseByteRange(std::optional<std::string_view> header,
                                                            std::int64_t length) {
    constexpr std::string_view prefix = "bytes=";
    if (!header || !header->starts_with(prefix)) return ByteRangeRequest{};
    const std::string_view ranges = header->substr(prefix.size());
    std::vector<std::string_view> parts;
    // The parts are views into the header's text. "0-99" gives "0" and "99", "5-" gives "5" and an
    // empty part, and "0-1,5-6" gives three parts, so a list of ranges is unsatisfiable.
    for (size_t start = 0;;) {
        const size_t dash = ranges.find('-', start);
        parts.push_back(
            ranges.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    const ByteRangeRequest unsatisfiable{ByteRangeRequest::Kind::unsatisfiable, 0, 0};
    if (parts.size() != 2) return unsatisfiable;
    std::int64_t start, end;
    // A lone dash selects all bytes, but as a range and not as Kind::whole.
    if (parts[0].empty() && parts[1].empty()) {
        start = 0;
        end = length - 1;
    } else if (parts[0].empty()) {
        const auto suffix = number(parts[1]);
        if (!suffix) return std::unexpected(suffix.error());
        if (*suffix == 0) return unsatisfiable;
        // A suffix counts from the end: with length 1000, "-200" gives 800 to 999. One as long as
        // the file or longer starts at 0, which keeps start from going negative.
        start = *suffix >= length ? 0 : length - *suffix;
        end = length - 1;
    } else {
        const auto first = number(parts[0]);
        if (!first) return std::unexpected(first.error());
        const auto last =
            parts[1].empty() ? std::expected<std::int64_t, ServerError>(length - 1) : number(parts[1]);
        if (!last) return std::unexpected(last.error());
        start = *first;
        // An end past the file is cut back, not refused: with length 1000, "990-5000" gives 990 to
        // 999.
        end = std::min(*last, length - 1);
    }
    // A range on an empty file is refused here, as start cannot be below a length of 0. So are
    // "5-2" and a start at or beyond the length, including one that number capped at the largest
    // value.
    if (start < 0 || start >= length || end < start || end >= length) return unsatisfiable;
    return ByteRangeRequest{ByteRangeRequest::Kind::range, start, end};
}

std::string_view mimeTypeFor(std::string_view path) {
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
    // Only the part after the last slash is searched, so the dot in "v1.2/readme" is not taken for
    // the start of an extension.
    const std::string_view name =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // A name whose only dot comes first, such as ".json", has no extension and gets the generic
    // type.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const std::string extension = asciiLower(name.substr(dot + 1));
    // The comparison is exact, so the table's extensions must be in lower case. Only the last
    // extension counts: "a.tar.gz" is found as "gz".
    for (const auto& [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

}  // namespace velquin
