#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace velquin {

enum class LogLevel { debug, info, success, warn, error };

// "DBG", "INF", "OK ", "WRN", "ERR".
std::string_view levelTag(LogLevel level);

// Local wall-clock time as HH:MM:SS.mmm.
std::string timeStamp(std::chrono::system_clock::time_point at);
// The local day as YYMMDD.
std::string dateKey(std::chrono::system_clock::time_point at);

std::string levelLine(std::chrono::system_clock::time_point at, std::string_view tag, LogLevel level,
                      std::string_view message);
std::string sectionLine(std::chrono::system_clock::time_point at, std::string_view tag,
                        std::string_view title);
std::string consoleMirrorLine(std::chrono::system_clock::time_point at, std::string_view printed);
std::string errorReportLine(std::chrono::system_clock::time_point at, std::string_view label,
                            std::string_view error, std::string_view stack);
std::string errorEchoLine(std::string_view label, std::string_view error, std::string_view stack);

// Removes colour sequences: ESC "[" digits and ";" then "m".
std::string stripAnsiColours(std::string_view text);

}  // namespace velquin
