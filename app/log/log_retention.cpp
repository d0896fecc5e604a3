#include "log/log_retention.hpp"

#include <string>

#include "core/local_time.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

bool allDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

void sweepOldLogDays(const fs::path& logDir, std::chrono::system_clock::time_point cutOff) {
    std::error_code ec;
    if (!fs::is_directory(logDir, ec)) return;
    try {
        for (const auto& entry : fs::directory_iterator(logDir)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() || name.size() != 6 || !allDigits(name)) continue;
            const int month = std::stoi(name.substr(2, 2));
            const int day = std::stoi(name.substr(4, 2));
            if (month < 1 || month > 12 || day < 1 || day > 31) continue;
            if (localMidnight(2000 + std::stoi(name.substr(0, 2)), month, day) < cutOff)
                fs::remove_all(entry.path());
        }
    } catch (const std::exception&) {
    }
}

}  // namespace velquin
