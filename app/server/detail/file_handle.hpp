#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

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
// one swapped in between the check and the open from blocking the open. With `rootLength`, the
// file is reached below the root that the path's first `rootLength` characters name, through no
// symbolic link and no "..": served folders hold what others wrote, and a link there must not
// lead out of them.
int openRegularFile(const char* path, struct stat& st, std::size_t rootLength = 0);
// The same once `path`'s stat has found a regular file.
int openStattedFile(const char* path, struct stat& st, std::size_t rootLength);

}  // namespace velquin::detail
