#pragma once
#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::detail {

// "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate, the only form a server sends). Times before the
// year 0 or after 9999 are given as the first or last second that four digits can write.
std::string formatHttpDate(std::time_t seconds);
// The same text in `out`, for a field of every answer: no allocation, and calendar arithmetic in
// place of gmtime_r and snprintf, which take the time-zone lock and read a format each time.
using HttpDateText = std::array<char, 29>;
std::string_view formatHttpDate(std::time_t seconds, HttpDateText& out);
// The three forms RFC 9110 §5.6.7 obliges a recipient to read: IMF-fixdate, RFC 850 and
// asctime; nullopt for anything else.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// The text of the Date field, formatted once per second. The clock is read through the vDSO
// (CLOCK_REALTIME_COARSE), so the field costs no system call per answer. Logic thread only.
class HttpDateCache {
  public:
    using Clock = std::function<std::time_t()>;
    explicit HttpDateCache(Clock clock = coarseNow) : clock_(std::move(clock)) {}

    std::string_view now();
    // The second `now` was last formatted for.
    std::time_t second() const { return second_; }

    static std::time_t coarseNow();

  private:
    Clock clock_;
    std::time_t second_ = -1;
    std::string text_;
};

// The cache the server's answers share on this thread.
HttpDateCache& threadDateCache();

}  // namespace velquin::detail
