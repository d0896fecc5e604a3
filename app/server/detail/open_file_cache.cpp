#include "server/detail/open_file_cache.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>

namespace velquin::detail {

std::size_t OpenFileCache::defaultCapacity() {
    constexpr std::size_t most = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
    // A limit of 400 gives 100; one below 4 would give 0 and is raised to 1.
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 1, most);
}

OpenFileCache::OpenFileCache(std::size_t capacity, Clock::duration idleLimit)
    : capacity_(capacity), idleLimit_(idleLimit) {
    entries_.reserve(capacity);
}

OpenFileCache::OpenFileCache(boost::asio::any_io_executor loop, std::size_t capacity,
                             Clock::duration idleLimit)
    : OpenFileCache(capacity, idleLimit) {
    loop_ = std::move(loop);
}

std::uint64_t OpenFileCache::currentTurn() {
    if (!loop_) return 0;
    // The turn's first check posts the handler that ends it, and later ones find it pending.
    // `post` never runs the handler inline, so the number returned below is still this turn's.
    if (!turns_->endPending) {
        turns_->endPending = true;
        boost::asio::post(loop_, [turns = turns_] {
            ++turns->current;
            turns->endPending = false;
        });
    }
    return turns_->current;
}

bool OpenFileCache::sameFile(const struct stat& a, const struct stat& b) {
    // Any write, chmod, chown or rename of the inode moves its status-change time; a file system
    // with coarse times (FAT's two seconds) can keep it through a rewrite, which size and
    // modification time then tell, as the validators kept with the entry are made from them.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
           a.st_gid == b.st_gid && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::optional<OpenFileCache::OpenFile> OpenFileCache::open(const char* path, Clock::time_point now,
                                                           std::size_t rootLength) {
    sweep(now);
    struct stat st {};
    const auto found = entries_.find(std::string_view(path));
    // A descriptor opened by following links (the route that reads any file) never stands in for
    // one that must be reached below a root without them.
    const bool usable = found != entries_.end() && (found->second.beneath || rootLength == 0);
    if (usable && loop_ && found->second.checkedInTurn == turns_->current) {
        found->second.lastUse = now;
        return OpenFile{found->second.handle, found->second.st.st_size, found->second.st};
    }
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (found != entries_.end()) entries_.erase(found);
        return std::nullopt;
    }
    // The same inode as the one opened below the root: its bytes are those that were reachable
    // there, whatever way the path leads to it now.
    if (usable && sameFile(found->second.st, st)) {
        found->second.lastUse = now;
        found->second.checkedInTurn = currentTurn();
        return OpenFile{found->second.handle, st.st_size, st};
    }
    auto handle = std::make_shared<const CachedFile>(openStattedFile(path, st, rootLength));
    if (handle->file.fd < 0) {
        if (found != entries_.end()) entries_.erase(found);
        return std::nullopt;
    }
    Entry entry{handle, st, now, currentTurn(), rootLength > 0};
    if (found != entries_.end()) {
        found->second = std::move(entry);
    } else {
        if (entries_.size() >= capacity_) evictOldest();
        entries_.emplace(path, std::move(entry));
    }
    return OpenFile{std::move(handle), st.st_size, st};
}

void OpenFileCache::sweep(Clock::time_point now) {
    // With a limit of 30 s and a sweep at 0, an entry last used at 1 survives the sweep at 30 and
    // goes at 60.
    if (now - lastSweep_ < idleLimit_) return;
    lastSweep_ = now;
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.lastUse >= idleLimit_; });
}

void OpenFileCache::evictOldest() {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
    });
    if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace velquin::detail
