/*
 * Turns a clock reading into whole milliseconds, trying a second clock before it reports an error.
 */
#include "device/uptime.hpp"

#include <cerrno>
#include <cstring>

namespace velquin {

std::expected<long long, DeviceError> systemUptimeMs(const ClockReader& read) {
    timespec now{};
    if (read(CLOCK_MONOTONIC_RAW, &now) != 0 && read(CLOCK_MONOTONIC, &now) != 0)
        return systemError("clock_gettime failed: ");
    // 2 s and 345'678'901 ns give 2345: the remainder is cut, not rounded.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace velquin
