#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace velquin::host {

// One lock of the single-instance rule: an flock on a file of the user's own, held for the
// process's life, whose content names the hand-over socket of the instance that holds it, so
// that a second start finds that instance wherever its socket had to go. Main thread.
class InstanceLock {
  public:
    enum class State {
        held,     // ours now
        taken,    // another process holds it
        unusable  // the rule cannot be kept with this file (no locks here, another user's file, ...)
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens `file` (without following a link; it must be a regular file of this user) and tries
    // the lock; `why()` says what made it unusable.
    State take(const std::filesystem::path& file);
    // The holder names its socket (nothing happens unless the lock is held); a reader sees the
    // last one written.
    void publish(const std::string& socketPath);
    // What the holder published (taken state only); nullopt when nothing is there yet.
    std::optional<std::string> published() const;

    const std::filesystem::path& file() const { return file_; }
    const std::string& why() const { return why_; }

  private:
    std::filesystem::path file_;
    std::string why_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace velquin::host
