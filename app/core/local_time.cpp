/*
 * Converts between instants of the system clock and local calendar time, using the C library's
 * time zone rules.
 */
#include "core/local_time.hpp"

namespace velquin {

std::tm localTm(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

std::chrono::system_clock::time_point localMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // A negative value makes mktime work out itself whether summer time applies that day.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::chrono::system_clock::time_point::max();
    return std::chrono::system_clock::from_time_t(t);
}

}  // namespace velquin
