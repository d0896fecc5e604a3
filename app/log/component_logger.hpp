#pragma once
#include <string>
#include <string_view>

namespace velquin {

class AppLog;

// A component's handle on the log: one tag, fixed. Logic thread (lines from other threads are
// handed to the logic thread by the log).
class ComponentLogger {
  public:
    // `log` null means the process-wide log, looked up at each line.
    explicit ComponentLogger(std::string tag, AppLog* log = nullptr) : tag_(std::move(tag)), log_(log) {}

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void success(std::string_view message) const;
    void warn(std::string_view message) const;
    void error(std::string_view message) const;
    // Adds ": " and the error's text.
    void error(std::string_view message, std::string_view errorText) const;
    void section(std::string_view title) const;

    const std::string& tag() const { return tag_; }

  private:
    std::string tag_;
    AppLog* log_;
};

}  // namespace velquin
