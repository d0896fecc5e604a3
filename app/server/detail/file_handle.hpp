#pragma once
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

}  // namespace velquin::detail
