#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "log/log_error.hpp"

namespace velquin {

// True when a regular file lies anywhere below `dir`.
bool containsAnyFile(const std::filesystem::path& dir);

// Writes a ZIP archive of `logDir` to `archive` (replacing an older one) in the private
// directory `tempDir`: an entry for each directory and file, named relative to `logDir` with
// "/" separators, each keeping its modification time.
std::expected<void, LogError> writeLogArchive(const std::filesystem::path& logDir,
                                              const std::filesystem::path& tempDir,
                                              const std::filesystem::path& archive);

}  // namespace velquin
