#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "log/log_error.hpp"

namespace velquin {

class AppLog;
class CryptoService;

// One press of "Share logs": taken from the log on the logic thread, then made on a worker, so
// that reading the log directory and writing the archive never stall the logic thread.
struct LogShareJob {
    std::filesystem::path logDir;  // empty when the log never reached disk
    std::filesystem::path tempDir;
    std::filesystem::path archive;
    // When the log could not start: what can still be shared, the lines held in memory (as an
    // encrypted part, readable like any other) and the panic file.
    std::string dateKey;
    std::optional<std::string> unsavedPart;
    std::filesystem::path panicFile;

    // Any thread. true once the archive is at `archive`; false when there is nothing to share;
    // an error when it cannot be made.
    std::expected<bool, LogError> run() const;
};

// Logic thread: writes the pending lines, then describes what to share.
LogShareJob prepareLogShare(AppLog& log, const CryptoService& crypto);

}  // namespace velquin
