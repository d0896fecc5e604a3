/*
 * Opens directories as descriptors and walks below one of them level by level, so that each name
 * is looked up in a directory already held open and not through a path that may change meanwhile.
 * A caller opens its base with openDirectory and passes it to openDirectoryBelow, which returns
 * the deepest level. Failures come back as error codes.
 */
#include "files/detail/no_follow_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velquin::detail {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

constexpr int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

void DirFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::expected<DirFd, std::error_code> openDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), dirFlags);
    if (fd < 0) return std::unexpected(lastError());
    return DirFd(fd);
}

std::expected<DirFd, std::error_code> openDirectoryBelow(const DirFd& base,
                                                         const std::filesystem::path& relative) {
    // The walk closes each level it leaves, so it works on a duplicate and the caller's base stays
    // open.
    DirFd current(::dup(base.get()));
    if (current.get() < 0) return std::unexpected(lastError());
    for (const auto& component : relative) {
        const std::string name = component.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return std::unexpected(std::make_error_code(std::errc::permission_denied));
        int fd = ::openat(current.get(), name.c_str(), dirFlags | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST means the name appeared since the first open; the second open decides whether
            // it is a real directory.
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
                return std::unexpected(lastError());
            fd = ::openat(current.get(), name.c_str(), dirFlags | O_NOFOLLOW);
        }
        if (fd < 0) {
            // Taken before fstatat, which may overwrite errno.
            std::error_code failure = lastError();
            // Linux answers ENOTDIR for a link opened as a directory without following: name
            // the link, which is what stopped the walk.
            struct stat st {};
            if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                failure = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return std::unexpected(failure);
        }
        current = DirFd(fd);
    }
    return current;
}

}  // namespace velquin::detail
