#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velquin::detail {

// An open file descriptor, closed with its owner.
struct FileHandle {
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

// A descriptor for reading `path` when it is a regular file, with its status in `st`; -1 for
// anything else. A FIFO or a device may hold up the open or any read for as long as its other
// end likes, and one thread serves everyone: such files are never opened, and O_NONBLOCK keeps
// one swapped in between the check and the open from blocking the open.
inline int openRegularFile(const char* path, struct stat& st) {
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace velquin::detail
