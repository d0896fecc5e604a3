#pragma once
#include <cstdint>
#include <filesystem>

namespace velquin::host {

// Free space available to this user on the volume that holds `path`, in whole MiB rounded
// toward zero; -1 when it cannot be read.
std::int64_t availableStorageMB(const std::filesystem::path& path);

// A byte count given as blocks, in whole MiB rounded toward zero; -1 when it does not fit a
// signed 64-bit byte count.
std::int64_t mebibytesOf(std::uint64_t blocks, std::uint64_t blockSize);

// The user's home directory ($HOME, else the password database).
std::filesystem::path homeDirectory();

}  // namespace velquin::host
