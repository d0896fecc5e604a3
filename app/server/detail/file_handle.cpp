/*
 * Opens regular files for reading, optionally confined below a root directory. openRegularFile
 * checks the path with stat and hands over to openStattedFile, which opens it and checks the
 * descriptor again. With a root length, openBelow resolves the rest of the path through openat2,
 * or component by component when that call is refused.
 */
#include "server/detail/file_handle.hpp"

#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cerrno>
#include <string>

namespace velquin::detail {

namespace {

constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The walk openat2 does in one call, for a kernel older than 5.6 or a seccomp filter that
// refuses it: each directory opened with O_NOFOLLOW, then the file itself.
int openBelowByWalk(int root, const char* relative) {
    // The walk closes each directory as it moves on, so it works on a duplicate and leaves `root`
    // to the caller.
    int dir = ::dup(root);
    std::string name;
    for (const char* at = relative;; ++at) {
        if (*at != '/' && *at != '\0') {
            name += *at;
            continue;
        }
        const bool last = *at == '\0';
        // For "a/b.txt", "a" is opened as a directory and "b.txt" as the file; empty and "."
        // components are skipped.
        if (name == "..") {
            ::close(dir);
            errno = EXDEV;
            return -1;
        }
        if (!name.empty() && name != ".") {
            const int next =
                ::openat(dir, name.c_str(),
                         last ? readFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(dir);
            if (next < 0 || last) return next;
            dir = next;
        }
        if (last) {  // the path ended in "/": a directory, never a file
            ::close(dir);
            errno = EISDIR;
            return -1;
        }
        name.clear();
    }
}

int openBelow(const char* path, std::size_t rootLength) {
    const std::string root(path, rootLength);
    const int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    // RESOLVE_BENEATH refuses absolute paths, so the slashes after the root must go.
    const char* relative = path + rootLength;
    while (*relative == '/') ++relative;
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dir, relative, &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = openBelowByWalk(dir, relative);
    // close may overwrite errno, so the open's own error is put back afterwards.
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return fd;
}

}  // namespace

int openRegularFile(const char* path, struct stat& st, std::size_t rootLength) {
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return openStattedFile(path, st, rootLength);
}

int openStattedFile(const char* path, struct stat& st, std::size_t rootLength) {
    const int fd = rootLength > 0 ? openBelow(path, rootLength) : ::open(path, readFlags);
    if (fd < 0) return -1;
    // The path may have come to name something else since its stat; fstat describes the file
    // actually opened, and `st` is refilled from it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace velquin::detail
