/*
 * Gives a test a directory of its own that exists as long as the object does.
 */
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velquin::test {

// A fresh directory below the system's temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir() {
        // `mkdtemp` writes the final name over the X's, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "velquin-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace velquin::test
