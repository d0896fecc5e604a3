/*
 * Converts between Unix seconds and the date text of HTTP header fields. Formatting splits the
 * seconds with chrono calendar types and writes fixed-width pieces into a caller's buffer; the
 * string overload and the per-thread cache both build on that. Parsing picks one of three layouts
 * by where the first comma stands, then runs small readers that share a cursor and stop at the
 * first mismatch. Field ranges are checked only after a layout has matched to the end of the text.
 */
#include "server/detail/http_date.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace velquin::detail {

namespace {

// Indexed by weekday with Sunday as 0, so the order must stay as it is.
constexpr std::array<std::string_view, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly `width` digits (or, with width 0, one or two) at `at`.
bool digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
    // The cap on digits also keeps the value from overflowing. With width 2, "123" yields 12 and
    // leaves the 3 for the next literal to reject.
    const std::size_t most = width == 0 ? 2 : width;
    std::size_t n = 0;
    value = 0;
    while (n < most && at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')
        value = value * 10 + (text[at + n++] - '0');
    if (n == 0 || (width != 0 && n != width)) return false;
    // The cursor moves only on success, though value may already be overwritten on failure.
    at += n;
    return true;
}

bool literal(std::string_view text, std::size_t& at, std::string_view want) {
    // substr throws when the cursor is beyond the end; it never is, since the readers advance only
    // over characters they have matched.
    if (text.substr(at, want.size()) != want) return false;
    at += want.size();
    return true;
}

bool monthName(std::string_view text, std::size_t& at, int& month) {
    for (std::size_t m = 0; m < months.size(); ++m)
        if (text.substr(at, 3) == months[m]) {
            // Zero-based, as tm_mon expects: "Nov" gives 10.
            month = static_cast<int>(m);
            at += 3;
            return true;
        }
    return false;
}

bool clockTime(std::string_view text, std::size_t& at, std::tm& tm) {
    return digits(text, at, 2, tm.tm_hour) && literal(text, at, ":") && digits(text, at, 2, tm.tm_min) &&
           literal(text, at, ":") && digits(text, at, 2, tm.tm_sec);
}

// The weekday names are not checked against the date: RFC 9110 lets a recipient ignore them.
std::optional<std::tm> parseFields(std::string_view text) {
    std::tm tm{};
    std::size_t at = 0;
    const std::size_t comma = text.find(',');
    if (comma == 3) {
        // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        at = 4;
        if (literal(text, at, " ") && digits(text, at, 2, tm.tm_mday) && literal(text, at, " ") &&
            monthName(text, at, tm.tm_mon) && literal(text, at, " ") && digits(text, at, 4, tm.tm_year) &&
            literal(text, at, " ") && clockTime(text, at, tm) && literal(text, at, " GMT") &&
            at == text.size()) {
            // tm_year counts from 1900, so 1994 is stored as 94.
            tm.tm_year -= 1900;
            return tm;
        }
        return std::nullopt;
    }
    if (comma != std::string_view::npos) {
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year within 50 years of now is
        // the only reading RFC 9110 allows, which for these years is 1970-2069.
        at = comma + 1;
        int year = 0;
        if (literal(text, at, " ") && digits(text, at, 2, tm.tm_mday) && literal(text, at, "-") &&
            monthName(text, at, tm.tm_mon) && literal(text, at, "-") && digits(text, at, 2, year) &&
            literal(text, at, " ") && clockTime(text, at, tm) && literal(text, at, " GMT") &&
            at == text.size()) {
            // 94 stays 94 (1994), while 37 becomes 137 (2037).
            tm.tm_year = year < 70 ? year + 100 : year;
            return tm;
        }
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    at = 3;
    // The length test must come first, as a cursor of 3 would lie past the end of a shorter text.
    if (text.size() < 3 || !literal(text, at, " ") || !monthName(text, at, tm.tm_mon) ||
        !literal(text, at, " "))
        return std::nullopt;
    // A one-digit day is padded with a second space, skipped here; width 0 below then accepts one
    // or two digits.
    if (at < text.size() && text[at] == ' ') ++at;
    if (digits(text, at, 0, tm.tm_mday) && literal(text, at, " ") && clockTime(text, at, tm) &&
        literal(text, at, " ") && digits(text, at, 4, tm.tm_year) && at == text.size()) {
        tm.tm_year -= 1900;
        return tm;
    }
    return std::nullopt;
}

}  // namespace

std::string_view formatHttpDate(std::time_t seconds, HttpDateText& out) {
    namespace chrono = std::chrono;
    constexpr std::time_t first = -62167219200;  // 0000-01-01 00:00:00
    constexpr std::time_t last = 253402300799;   // 9999-12-31 23:59:59
    // Clamping keeps the year to four digits, so the text always fills exactly the 29 characters
    // of the buffer.
    const chrono::sys_seconds at{chrono::seconds(std::clamp(seconds, first, last))};
    // Rounds down rather than toward zero, so the time of day is never negative: -1 gives
    // 1969-12-31 and 23:59:59.
    const auto day = chrono::floor<chrono::days>(at);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss time{at - day};
    char* p = out.data();
    const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    const auto number = [&p](unsigned value, int width) {
        // Fills from the right, leaving leading zeros: 6 with width 2 becomes "06".
        for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
        p += width;
    };
    put(days[chrono::weekday(day).c_encoding()]);
    put(", ");
    number(static_cast<unsigned>(date.day()), 2);
    put(" ");
    put(months[static_cast<unsigned>(date.month()) - 1]);
    put(" ");
    number(static_cast<unsigned>(static_cast<int>(date.year())), 4);
    put(" ");
    number(static_cast<unsigned>(time.hours().count()), 2);
    put(":");
    number(static_cast<unsigned>(time.minutes().count()), 2);
    put(":");
    number(static_cast<unsigned>(time.seconds().count()), 2);
    put(" GMT");
    // The view points into the caller's buffer and is valid only as long as that is.
    return {out.data(), static_cast<std::size_t>(p - out.data())};
}

std::string formatHttpDate(std::time_t seconds) {
    HttpDateText text;
    return std::string(formatHttpDate(seconds, text));
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
    auto tm = parseFields(text);
    // Second 60 is let through for leap seconds. The month needs no check, as it comes from the
    // table.
    if (!tm || tm->tm_mday < 1 || tm->tm_mday > 31 || tm->tm_hour > 23 || tm->tm_min > 59 || tm->tm_sec > 60)
        return std::nullopt;
    // Reads the fields as UTC whatever the local time zone, and carries second 60 into the next
    // minute.
    return ::timegm(&*tm);
}

std::time_t HttpDateCache::coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
}

std::string_view HttpDateCache::now() {
    const std::time_t second = clock_();
    // Compares for inequality, so a clock set back also renews the text.
    if (second != second_) {
        second_ = second;
        text_ = formatHttpDate(second);
    }
    // The view refers to the cache's own string, so a later call that reformats invalidates it.
    return text_;
}

HttpDateCache& threadDateCache() {
    // One instance per thread, so no lock is needed.
    static thread_local HttpDateCache cache;
    return cache;
}

}  // namespace velquin::detail
