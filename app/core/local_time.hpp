#pragma once
#include <chrono>
#include <ctime>
#include <string>

namespace velquin {

// Broken-down local time of a wall-clock instant (the process's time zone).
std::tm localTm(std::chrono::system_clock::time_point at);

// Local midnight of the given calendar day (mktime normalises out-of-range fields); max() when
// the C library cannot represent it.
std::chrono::system_clock::time_point localMidnight(int year, int month, int day);

}  // namespace velquin
