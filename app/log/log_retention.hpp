#pragma once
#include <chrono>
#include <filesystem>

namespace velquin {

// Deletes the day directories (named YYMMDD) of the log directory whose local midnight lies
// before `cutOff`. Anything else is left alone; any failure ends the sweep silently.
void sweepOldLogDays(const std::filesystem::path& logDir, std::chrono::system_clock::time_point cutOff);

}  // namespace velquin
