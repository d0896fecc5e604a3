#pragma once
#include <sys/stat.h>

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/detail/conditional_request.hpp"
#include "server/detail/file_handle.hpp"
#include "server/detail/http_date.hpp"

namespace velquin::detail {

// Descriptors of the files served lately, kept open so that a file asked for again costs one
// stat of its path instead of a stat, an open, an fstat and a close. The stat decides every
// time: the cached descriptor is used only while the path still names the very same inode,
// unchanged in mode, owner and status-change time. A held descriptor keeps its inode from being
// reused, so a path swapped to another file (a bundle directory renamed into place) never gets
// the old one's bytes.
//
// Given the loop it serves on, a check holds for the rest of the loop's turn, as in other
// servers' file caches: the file is not checked again until the loop has run what was ready
// when it was checked. What is answered in that turn was asked for before the turn ended, so a
// swap in the same turn is answered as if the request had come just before it; a request that
// arrives after the turn gets a fresh check. Logic thread only.
class OpenFileCache {
  public:
    using Clock = std::chrono::steady_clock;

    // A descriptor the cache holds, and what the answers that serve it have in common (their
    // validators' and content type's text), made by the first of them and kept for the others.
    // Sound because the descriptor is dropped as soon as the path's status changes.
    struct AnswerFields {
        Validators validators;
        HttpDateText lastModified;
        std::size_t lastModifiedSize = 0;
        std::string_view contentType;
    };
    struct CachedFile {
        explicit CachedFile(int descriptor) : file(descriptor) {}
        FileHandle file;
        mutable std::optional<AnswerFields> answerFields;
    };

    // A regular file opened for reading: shared, so that it stays open for an answer in progress
    // after the cache has let it go.
    // `st` is the status the decision was made on, for the answer's validators: no second
    // system call per request.
    struct OpenFile {
        std::shared_ptr<const CachedFile> handle;
        std::int64_t size = 0;
        struct stat st {};
        int fd() const { return handle->file.fd; }
    };

    // By default 256 descriptors, or a quarter of the process's limit when that is lower.
    explicit OpenFileCache(std::size_t capacity = defaultCapacity(),
                           Clock::duration idleLimit = std::chrono::seconds(30));
    // Checks that hold for a turn of `loop`.
    explicit OpenFileCache(boost::asio::any_io_executor loop, std::size_t capacity = defaultCapacity(),
                           Clock::duration idleLimit = std::chrono::seconds(30));
    static std::size_t defaultCapacity();

    // `path` when it is a regular file; nullopt for anything else (a FIFO or a device is never
    // opened) or when it cannot be opened. With `rootLength`, the first that many characters of
    // `path` name a root the file must be reached below, through no symbolic link (a link planted
    // in a served folder leads nowhere); 0 resolves the path as the system does.
    std::optional<OpenFile> open(const char* path, Clock::time_point now = Clock::now(),
                                 std::size_t rootLength = 0);

    // Whether two looks at one path found the same contents, as far as the entry's descriptor
    // and the validators kept with it go.
    static bool sameFile(const struct stat& a, const struct stat& b);

  private:
    struct Entry {
        std::shared_ptr<const CachedFile> handle;
        struct stat st;
        Clock::time_point lastUse;
        std::uint64_t checkedInTurn = 0;
        bool beneath = false;  // opened below a root without following links
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    // Closes what has not been asked for lately, so that files deleted since (an old bundle)
    // do not keep their space; at most once per idle limit.
    void sweep(Clock::time_point now);
    void evictOldest();
    // The turn a check made now belongs to; asks the loop to end it once what is ready has run.
    std::uint64_t currentTurn();

    std::size_t capacity_;
    Clock::duration idleLimit_;
    Clock::time_point lastSweep_;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
    boost::asio::any_io_executor loop_;  // none: every open checks
    // The turn counter, shared with the loop's handler that ends a turn (which may run after the
    // cache is gone).
    struct Turns {
        std::uint64_t current = 1;
        bool endPending = false;
    };
    std::shared_ptr<Turns> turns_ = std::make_shared<Turns>();
};

}  // namespace velquin::detail
