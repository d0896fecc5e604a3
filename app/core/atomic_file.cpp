/*
 * Replaces, creates and reads whole files and swaps directories, reporting system failures as
 * error codes. AtomicFileWriter collects its pieces in a temporary file beside the target, and
 * commit() syncs, closes and renames it. An open fd_ means the temporary file is still the
 * writer's to remove; error_ carries the first failure from the constructor or a write to
 * commit().
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace velquin {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno, so it gets an error of its own; retrying it could loop
        // forever.
        if (n <= 0) return n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
    // A leading dot keeps the temporary file out of directory listings that look for content.
    std::string name(".");
    name.append(target_.filename().string()).append(".XXXXXX");
    temporary_ = (target_.parent_path() / name).string();
    // mkostemp fills in the X's in place, so temporary_ then holds the real name for the later
    // rename or unlink. For dir/a.json the template is dir/.a.json.XXXXXX.
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) error_ = lastError();
}

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

void AtomicFileWriter::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (!error_) error_ = writeAll(fd_, bytes);
}

std::error_code AtomicFileWriter::commit() {
    // No descriptor means that the constructor failed, whose error is reported, or that commit()
    // already ran.
    if (fd_ < 0) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code ec = error_;
    if (!ec && ::fchmod(fd_, 0600) != 0) ec = lastError();
    // Must come before the rename, or a crash could leave the target's name on content that never
    // reached the disk.
    if (!ec && ::fsync(fd_) != 0) ec = lastError();
    if (ec) {
        abandon();
        return ec;
    }
    // With fd_ given up, the destructor neither closes the descriptor again nor unlinks the name,
    // so failures below remove the temporary file themselves.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) ec = lastError();
    if (!ec && std::rename(temporary_.c_str(), target_.c_str()) != 0) ec = lastError();
    if (ec) {
        ::unlink(temporary_.c_str());
        return ec;
    }
    // The rename itself is durable only once the directory is synced.
    const int dir = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    AtomicFileWriter writer(target);
    writer.write(bytes);
    return writer.commit();
}

std::error_code writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL refuses an existing path, so the unlink on failure below is for a file this call
    // created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return lastError();
    std::error_code ec = writeAll(fd, bytes);
    if (!ec && ::fsync(fd) != 0) ec = lastError();
    if (::close(fd) != 0 && !ec) ec = lastError();
    if (ec) ::unlink(path.c_str());
    return ec;
}

std::expected<std::string, std::error_code> readWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(lastError());
    std::string out;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before close, which may change errno.
            const auto ec = lastError();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::error_code swapDirectoryInto(const std::filesystem::path& incoming,
                                  const std::filesystem::path& target) {
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        std::filesystem::rename(incoming, target, ec);
        return ec;
    }
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
    // These two codes are taken to mean that the exchange is unsupported, and lead to the renames
    // below; others are final.
    if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
#endif
    // No atomic exchange here: there is a moment without `target`.
    const std::filesystem::path aside = incoming.string() + ".old";
    std::filesystem::rename(target, aside, ec);
    if (ec) return ec;
    std::filesystem::rename(incoming, target, ec);
    if (ec) return ec;
    // Leaves the old content at incoming, where the exchange would have put it.
    std::filesystem::rename(aside, incoming, ec);
    return ec;
}

}  // namespace velquin
