#include "log/log_format.hpp"

#include <cstdio>

#include "core/local_time.hpp"

namespace velquin {

std::string_view levelTag(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "DBG";
        case LogLevel::info:
            return "INF";
        case LogLevel::success:
            return "OK ";
        case LogLevel::warn:
            return "WRN";
        case LogLevel::error:
            return "ERR";
    }
    return "???";
}

std::string timeStamp(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    const auto sinceEpoch = at.time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    if (millis < 0) millis += 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string dateKey(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", (tm.tm_year + 1900) % 100, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

std::string levelLine(std::chrono::system_clock::time_point at, std::string_view tag, LogLevel level,
                      std::string_view message) {
    std::string line = timeStamp(at);
    line.append(" ").append(tag).append(" [").append(levelTag(level)).append("] ").append(message);
    return line;
}

std::string sectionLine(std::chrono::system_clock::time_point at, std::string_view tag,
                        std::string_view title) {
    std::string line = timeStamp(at);
    line.append(" --- ").append(tag).append(": ").append(title).append(" ---");
    return line;
}

std::string consoleMirrorLine(std::chrono::system_clock::time_point at, std::string_view printed) {
    return timeStamp(at) + " Console [PRN] " + stripAnsiColours(printed);
}

namespace {
std::string withStack(std::string line, std::string_view stack) {
    if (!stack.empty()) line.append("\n").append(stack);
    return line;
}
}  // namespace

std::string errorReportLine(std::chrono::system_clock::time_point at, std::string_view label,
                            std::string_view error, std::string_view stack) {
    std::string line = timeStamp(at);
    line.append(" ").append(label).append(" [ERR] ").append(error);
    return withStack(std::move(line), stack);
}

std::string errorEchoLine(std::string_view label, std::string_view error, std::string_view stack) {
    std::string line = "✗ ";
    line.append(label).append(" [ERR] ").append(error);
    return withStack(std::move(line), stack);
}

std::string stripAnsiColours(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
            if (j < text.size() && text[j] == 'm') {
                i = j + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace velquin
