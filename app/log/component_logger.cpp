/*
 * Sends each line, under the component's fixed tag, to its own AppLog or else to the process-wide
 * one. Results are ignored, so a line is silently dropped when no log is installed or the log
 * refuses it.
 */
#include "log/component_logger.hpp"

#include "log/app_log.hpp"

namespace velquin {

namespace {

// The component's own log, or the process-wide one, held while the line is written.
template <class Write>
void toLog(AppLog* log, Write&& write) {
    // The component's own log is used without a lease, so it must outlive these calls.
    if (log != nullptr) return write(*log);
    AppLog::withCurrent(write);
}

}  // namespace

void ComponentLogger::debug(std::string_view message) const {
    toLog(log_, [&](AppLog& log) { log.write(tag_, LogLevel::debug, message); });
}
void ComponentLogger::info(std::string_view message) const {
    toLog(log_, [&](AppLog& log) { log.write(tag_, LogLevel::info, message); });
}
void ComponentLogger::success(std::string_view message) const {
    toLog(log_, [&](AppLog& log) { log.write(tag_, LogLevel::success, message); });
}
void ComponentLogger::warn(std::string_view message) const {
    toLog(log_, [&](AppLog& log) { log.write(tag_, LogLevel::warn, message); });
}
void ComponentLogger::error(std::string_view message) const {
    toLog(log_, [&](AppLog& log) { log.write(tag_, LogLevel::error, message); });
}
void ComponentLogger::error(std::string_view message, std::string_view errorText) const {
    toLog(log_, [&](AppLog& log) {
        // "Load failed" and "timeout" give "Load failed: timeout". The temporary may end with the
        // call, since write() formats its line before handing it over.
        log.write(tag_, LogLevel::error, std::string(message) + ": " + std::string(errorText));
    });
}
void ComponentLogger::section(std::string_view title) const {
    toLog(log_, [&](AppLog& log) { log.writeSection(tag_, title); });
}

}  // namespace velquin
