#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velquin {

// On-disk form of a log part: a sequence of records, each the sealed (base64) text of one piece
// of the log followed by a line feed. A flush appends its records and never reads the part
// back, so its cost no longer grows with the part. Parts of the earlier form, the whole text
// sealed once without a line feed, are a part of a single record and read the same way; base64
// holds no line feed, so the records of either form are told apart without doubt.
namespace log_part {

// Plain text sealed into one record at most. Parts roll over between records, so a part stays
// below the part limit plus one record.
inline constexpr std::size_t maxRecordText = 1024 * 1024;
// Largest part a reader takes in: the writer stays far below (the part limit of 512 KiB plus
// one record); anything bigger was not written by the client and is refused before allocating.
inline constexpr std::size_t maxPartBytes = 16 * 1024 * 1024;

// `text` cut into pieces of at most `max` bytes: after a line feed where one lies in the later
// half of a piece, otherwise at a UTF-8 character boundary (a record must open to valid UTF-8).
std::vector<std::string_view> pieces(std::string_view text, std::size_t max = maxRecordText);

// Appends one sealed record to `part`, made with mode 0600 when missing. When the part does not
// end with a line feed (the earlier form, or a write cut short by a crash), one goes first, so
// that the record stands alone. A failed write is cut back off; the data is flushed to disk.
// Any thread.
std::error_code appendRecord(const std::filesystem::path& part, std::string_view sealed);

struct Opened {
    std::string text;            // the readable records' text, in order
    std::size_t unreadable = 0;  // records that could not be opened (damaged or of another key)
};

// The text of a part's stored bytes, record by record; a damaged record costs only itself.
Opened open(std::string_view stored,
            const std::function<std::optional<std::string>(std::string_view sealed)>& openRecord);

}  // namespace log_part
}  // namespace velquin
