/*
 * Puts a note naming each scratch path on disk before handing the path out, and drops it once the
 * path has been renamed or its removal tried. open() has to succeed before reserve(), because it
 * sets the directory the notes go in; it first works through the notes already there. A
 * ScratchPath carries its note's path, and a non-empty one means its destructor still has
 * something to remove.
 */
#include "core/scratch_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/own_file.hpp"
#include "core/private_dir.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// Only names of our own shape are ever removed from a note, whatever the note says.
bool isScratchName(const fs::path& path) {
    // A relative path is refused because it would resolve against whatever the current directory
    // is.
    const std::string name = path.filename().string();
    return path.is_absolute() && name.starts_with('.') &&
           name.find(ScratchJournal::marker) != std::string::npos;
}

FileError noteError(int error) {
    return {std::error_code(error, std::generic_category()),
            "Cannot note a temporary file: " + std::string(std::strerror(error))};
}

}  // namespace

// The moved-from object is left with an empty note, so its destructor removes nothing.
ScratchPath::ScratchPath(ScratchPath&& other) noexcept
    : path_(std::move(other.path_)), note_(std::exchange(other.note_, {})) {}

ScratchPath::~ScratchPath() {
    if (note_.empty()) return;
    std::error_code ec;
    // The content goes before the note: a crash in between leaves the note for the next open().
    fs::remove_all(path_, ec);
    forget();
}

void ScratchPath::forget() {
    if (note_.empty()) return;
    ::unlink(note_.c_str());
    note_.clear();
}

std::error_code ScratchPath::commitTo(const fs::path& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    // After a failed rename the note stays, and the destructor still removes the scratch path.
    if (!ec) forget();
    return ec;
}

std::error_code ScratchPath::swapInto(const fs::path& target) {
    // The old content ends up at the scratch path, which the destructor removes.
    return swapDirectoryInto(path_, target);
}

std::expected<void, FileError> ScratchJournal::open(const fs::path& dir) {
    if (auto ec = createPrivateDirectories(dir); ec || (ec = tightenDirectory(dir)))
        return std::unexpected(FileError{ec, "Cannot create " + dir.string() + ": " + ec.message()});
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (const auto noted = readOwnFile(it->path(), 4096); noted && isScratchName(*noted)) {
            std::error_code ignored;
            fs::remove_all(*noted, ignored);
        }
        ::unlink(it->path().c_str());
    }
    if (ec) return std::unexpected(FileError{ec, "Cannot list " + dir.string() + ": " + ec.message()});
    dir_ = dir;
    return {};
}

std::expected<ScratchPath, FileError> ScratchJournal::reserve(const fs::path& target) const {
    if (dir_.empty())
        return std::unexpected(FileError{std::make_error_code(std::errc::bad_file_descriptor),
                                         "No journal for temporary files"});
    // mkostemp writes the unique name over the X's in place, and the scratch name reuses it:
    // "/a/b" with note "k3Xq9Z" gives "/a/.b.part-k3Xq9Z".
    std::string note = (dir_ / "XXXXXX").string();
    const int fd = ::mkostemp(note.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(noteError(errno));
    fs::path base = fs::absolute(target).lexically_normal();
    if (base.filename().empty()) base = base.parent_path();  // "/a/b/" names "/a/b"
    const fs::path scratch = base.parent_path() / ("." + base.filename().string() + std::string(marker) +
                                                   fs::path(note).filename().string());
    const std::string text = scratch.string();
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Kept now, since close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(note.c_str());
        return std::unexpected(noteError(error));
    }
    return ScratchPath(scratch, note);
}

}  // namespace velquin
