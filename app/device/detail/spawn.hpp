#pragma once
#include <sys/types.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "device/device_error.hpp"

namespace velquin::detail {

// An owned file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct SpawnRequest {
    const std::string& program;
    const std::vector<std::string>& args;
    bool searchPath = false;  // look `program` up in PATH when it has no slash
    bool newSession = false;
    int out = -1;  // the child's standard output; -1: /dev/null
    int err = -1;  // the child's standard error; -1: /dev/null
};

// Starts the child (standard input on /dev/null, descriptors above 2 closed, default signal
// handling). Its pid, or "<program>: <reason>".
std::expected<pid_t, DeviceError> spawnChild(const SpawnRequest& request);

// A pipe whose both ends are close-on-exec: {read end, write end}.
std::expected<std::pair<UniqueFd, UniqueFd>, DeviceError> makePipe();

// A descriptor that becomes readable when the child ends (pidfd_open).
std::expected<UniqueFd, DeviceError> openPidFd(pid_t pid);

}  // namespace velquin::detail
