#pragma once
#include <chrono>
#include <string>

namespace velquin {

// UTC, extended ISO 8601 with "T", milliseconds, microseconds only when not zero, and "Z":
// 2026-12-16T09:00:00.123Z or 2026-12-16T09:00:00.123456Z.
std::string formatUtc(std::chrono::system_clock::time_point at);

}  // namespace velquin
