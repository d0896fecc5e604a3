#pragma once
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velquin::detail {

// An open directory descriptor, closed when dropped.
class DirFd {
  public:
    DirFd() = default;
    explicit DirFd(int fd) : fd_(fd) {}
    DirFd(DirFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DirFd& operator=(DirFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~DirFd() { reset(); }
    int get() const { return fd_; }

  private:
    void reset(int fd = -1);
    int fd_ = -1;
};

// Opens `dir` itself, following links (it is the caller's chosen place).
std::expected<DirFd, std::error_code> openDirectory(const std::filesystem::path& dir);

// Opens the directory `relative` below `base` one component at a time, making the missing ones,
// and never following a link: a component that is a symbolic link (or not a directory) fails
// with ELOOP or ENOTDIR. So what is written below a directory that already held files never
// lands outside it through a link planted there. `relative` holds no ".." (the caller's
// confinement has removed it).
std::expected<DirFd, std::error_code> openDirectoryBelow(const DirFd& base,
                                                         const std::filesystem::path& relative);

}  // namespace velquin::detail
