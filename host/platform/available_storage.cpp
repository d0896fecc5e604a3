/*
 * Measures a volume's free space with statvfs and finds the user's home directory. Failure is told
 * by the value returned: -1 for a size, an empty path for the directory.
 */
#include "host/platform/available_storage.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

namespace velquin::host {

std::int64_t availableStorageMB(const std::filesystem::path& path) {
    struct statvfs st {};
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return -1;
    // f_bavail counts what an unprivileged user may use, as the desktop's own tools report it.
    return mebibytesOf(st.f_bavail, st.f_frsize);
}

std::int64_t mebibytesOf(std::uint64_t blocks, std::uint64_t blockSize) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &bytes) ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return -1;
    // 1000 blocks of 4096 bytes are 4,096,000 bytes, about 3.9 MiB, and give 3.
    return static_cast<std::int64_t>(bytes / (1024 * 1024));
}

std::filesystem::path homeDirectory() {
    // Only an absolute $HOME counts. Unset, empty or relative, it gives way to the password
    // database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_dir;
    return {};
}

}  // namespace velquin::host
