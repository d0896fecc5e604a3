#pragma once
#include <ctime>
#include <expected>
#include <functional>
#include <string>

#include "device/device_error.hpp"

namespace velquin {

// clock_gettime, replaceable so that tests can make the clocks fail.
using ClockReader = std::function<int(clockid_t, timespec*)>;

// Milliseconds since the machine started: the raw monotonic clock, else the monotonic one (both
// leave out time spent suspended, as the page expects). An error text when neither can be read.
// Any thread.
std::expected<long long, DeviceError> systemUptimeMs(const ClockReader& read = ::clock_gettime);

}  // namespace velquin
