#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/detail/file_handle.hpp"

namespace velquin::detail {

// Descriptors of the files served lately, kept open so that a file asked for again costs one
// stat of its path instead of a stat, an open, an fstat and a close. The stat decides every
// time: the cached descriptor is used only while the path still names the very same inode,
// unchanged in mode, owner and status-change time. A held descriptor keeps its inode from being
// reused, so a path swapped to another file (a bundle directory renamed into place) never gets
// the old one's bytes. Logic thread only.
class OpenFileCache {
  public:
    using Clock = std::chrono::steady_clock;

    // A regular file opened for reading: shared, so that it stays open for an answer in progress
    // after the cache has let it go.
    struct OpenFile {
        std::shared_ptr<const FileHandle> handle;
        std::int64_t size = 0;
        int fd() const { return handle->fd; }
    };

    // By default 256 descriptors, or a quarter of the process's limit when that is lower.
    explicit OpenFileCache(std::size_t capacity = defaultCapacity(),
                           Clock::duration idleLimit = std::chrono::seconds(30));
    static std::size_t defaultCapacity();

    // `path` when it is a regular file; nullopt for anything else (a FIFO or a device is never
    // opened) or when it cannot be opened.
    std::optional<OpenFile> open(const char* path, Clock::time_point now = Clock::now());

  private:
    struct Entry {
        std::shared_ptr<const FileHandle> handle;
        struct stat st;
        Clock::time_point lastUse;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    static bool sameFile(const struct stat& a, const struct stat& b);
    // Closes what has not been asked for lately, so that files deleted since (an old bundle)
    // do not keep their space; at most once per idle limit.
    void sweep(Clock::time_point now);
    void evictOldest();

    std::size_t capacity_;
    Clock::duration idleLimit_;
    Clock::time_point lastSweep_;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

}  // namespace velquin::detail
