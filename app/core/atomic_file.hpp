#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velquin {

// Writes all of `bytes` to the open descriptor `fd`, across short writes and interruptions; a
// write that makes no progress is an I/O error. Any thread.
std::error_code writeAll(int fd, std::string_view bytes);

// Replaces the file's content as one step: the bytes go to a temporary file in the same
// directory, are synced to disk and renamed over the target. A crash at any point leaves
// either the old content or the new, never a mix. Any thread.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// writeFileAtomically for content that is produced in pieces: write() them, then commit().
// A writer that is not committed removes its temporary file and leaves the target as it was.
// One thread at a time.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(std::filesystem::path target);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // The first failure is kept: later writes do nothing, and commit() reports it.
    void write(std::string_view bytes);
    std::error_code commit();

  private:
    void abandon();

    std::filesystem::path target_;
    std::string temporary_;
    int fd_ = -1;
    std::error_code error_;
};

// Writes a new file (there must be nothing at `path`) and syncs it to disk, ready to be renamed
// into place. Any thread.
std::error_code writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Puts the directory `incoming` in the place of `target` as one step where the system allows it
// (the old content moves to `incoming`, for the caller to remove); else `target` is renamed
// aside first. `target` need not exist. Any thread.
std::error_code swapDirectoryInto(const std::filesystem::path& incoming, const std::filesystem::path& target);

// Reads a whole file; an error when it cannot be opened or read. Any thread.
std::expected<std::string, std::error_code> readWholeFile(const std::filesystem::path& file);

}  // namespace velquin
