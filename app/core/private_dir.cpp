/*
 * Creates directories and narrows their modes with plain POSIX calls, and reports failures as
 * error codes. New directories get mode 0700 from mkdir itself, so there is no moment at which a
 * wider mode applies. No state is kept between calls.
 */
#include "core/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velquin {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code ensurePrivateDirectory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    struct stat st {};
    // EEXIST says only that the name is taken, so type and owner are tested before chmod, which
    // would follow a link.
    if (::lstat(dir.c_str(), &st) != 0) return lastError();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::make_error_code(std::errc::permission_denied);
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return lastError();
    return {};
}

std::error_code createPrivateDirectories(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    if (errno != ENOENT) return lastError();
    // The recursion ends at an ancestor that exists, at an empty parent (a relative name) or at
    // the root, its own parent.
    const std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto ec = createPrivateDirectories(parent)) return ec;
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    const int error = errno;
    // Made by someone else meanwhile (a trailing "/" names the parent just made, too).
    if (error == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return error == EEXIST ? std::make_error_code(std::errc::not_a_directory)
                           : std::error_code(error, std::generic_category());
}

std::error_code tightenDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return lastError();
    // Keeps the owner's and the special bits: 02755 becomes 02700.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 07700) != 0) return lastError();
    return {};
}

}  // namespace velquin
