#include "log/component_logger.hpp"

#include "log/app_log.hpp"

namespace velquin {

namespace {
AppLog* target(AppLog* log) {
    return log != nullptr ? log : AppLog::current();
}
}  // namespace

void ComponentLogger::debug(std::string_view message) const {
    if (auto* log = target(log_)) log->write(tag_, LogLevel::debug, message);
}
void ComponentLogger::info(std::string_view message) const {
    if (auto* log = target(log_)) log->write(tag_, LogLevel::info, message);
}
void ComponentLogger::success(std::string_view message) const {
    if (auto* log = target(log_)) log->write(tag_, LogLevel::success, message);
}
void ComponentLogger::warn(std::string_view message) const {
    if (auto* log = target(log_)) log->write(tag_, LogLevel::warn, message);
}
void ComponentLogger::error(std::string_view message) const {
    if (auto* log = target(log_)) log->write(tag_, LogLevel::error, message);
}
void ComponentLogger::error(std::string_view message, std::string_view errorText) const {
    if (auto* log = target(log_))
        log->write(tag_, LogLevel::error, std::string(message) + ": " + std::string(errorText));
}
void ComponentLogger::section(std::string_view title) const {
    if (auto* log = target(log_)) log->writeSection(tag_, title);
}

}  // namespace velquin
