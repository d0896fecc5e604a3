/*
 * Splits a time point into whole seconds, which gmtime_r turns into calendar fields, and a
 * remainder in microseconds printed as three or six digits.
 */
#include "storage/utc_time.hpp"

#include <cstdio>
#include <ctime>

namespace velquin {

std::string formatUtc(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // floor rounds towards the past, so the remainder stays within 0 to 999999 before 1970 too:
    // -0.25 s becomes second -1 and 750000, printed as ".750".
    const auto seconds = floor<std::chrono::seconds>(at);
    const auto micros = duration_cast<microseconds>(at - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(micros / 1000));
    std::string out = text;
    if (micros % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(micros % 1000));
        out += text;
    }
    return out + "Z";
}

}  // namespace velquin
