#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_error.hpp"

namespace velquin {

class ScratchJournal;

// A temporary file or directory beside the target it will become. Until it is committed it is
// removed with everything below it when this goes away, and its journal note with it.
// The thread that reserved it.
class ScratchPath {
  public:
    ScratchPath(ScratchPath&& other) noexcept;
    ScratchPath& operator=(ScratchPath&&) = delete;
    ~ScratchPath();

    const std::filesystem::path& path() const { return path_; }
    // Renames the scratch path over `target` (a file, or a directory that does not exist).
    std::error_code commitTo(const std::filesystem::path& target);
    // Puts the scratch directory in the place of `target`; what was there is removed.
    std::error_code swapInto(const std::filesystem::path& target);

  private:
    friend class ScratchJournal;
    ScratchPath(std::filesystem::path path, std::filesystem::path note)
        : path_(std::move(path)), note_(std::move(note)) {}
    void forget();

    std::filesystem::path path_;
    std::filesystem::path note_;  // empty once committed or moved from
};

// Notes of the scratch paths in use, one small file each in a private directory: a crash leaves
// its temporaries noted there, and the next start removes them. Any thread.
class ScratchJournal {
  public:
    static constexpr std::string_view marker = ".part-";

    // Makes the journal directory and removes every scratch path an earlier run left behind.
    std::expected<void, FileError> open(const std::filesystem::path& dir);
    bool isOpen() const { return !dir_.empty(); }

    // A fresh name beside `target`: "." + its name + ".part-" + a unique suffix. Nothing is made
    // there yet; the note is on disk before the name is returned.
    std::expected<ScratchPath, FileError> reserve(const std::filesystem::path& target) const;

  private:
    std::filesystem::path dir_;
};

}  // namespace velquin
