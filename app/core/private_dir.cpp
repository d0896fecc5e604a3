#include "core/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velquin {

std::error_code ensurePrivateDirectory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::make_error_code(std::errc::permission_denied);
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace velquin
