#include "host/platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velquin::host {

namespace {

// A socket path is short; a longer content is not one a holder wrote.
constexpr std::size_t publishedLimit = 4096;

}  // namespace

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

InstanceLock::State InstanceLock::take(const std::filesystem::path& file) {
    file_ = file;
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        why_ = std::strerror(errno);
        return State::unusable;
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        why_ = "not a regular file";
        return State::unusable;
    }
    // Another user's lock would let that user answer for this one's client.
    if (info.st_uid != getuid()) {
        why_ = "it belongs to user " + std::to_string(info.st_uid);
        return State::unusable;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        // What an earlier holder published names its socket, not ours: until this one publishes,
        // a second start must wait rather than knock at a dead address.
        if (ftruncate(fd_, 0) != 0) why_ = std::strerror(errno);
        return State::held;
    }
    if (errno == EWOULDBLOCK) return State::taken;
    why_ = std::strerror(errno);
    return State::unusable;
}

void InstanceLock::publish(const std::string& socketPath) {
    if (!held_) return;
    const std::string line = socketPath + "\n";
    if (ftruncate(fd_, 0) != 0 ||
        pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
        why_ = std::strerror(errno);
}

std::optional<std::string> InstanceLock::published() const {
    if (fd_ < 0) return std::nullopt;
    char buffer[publishedLimit + 1];
    const ssize_t got = pread(fd_, buffer, sizeof buffer, 0);
    if (got <= 1 || static_cast<std::size_t>(got) > publishedLimit || buffer[got - 1] != '\n')
        return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(got - 1));
    if (path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace velquin::host
