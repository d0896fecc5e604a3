#pragma once
#include <filesystem>
#include <system_error>

namespace velquin {

// Makes sure `dir` exists as a directory owned by this user that nobody else can enter
// (mode 0700), creating it when missing. A directory owned by someone else, or a symbolic
// link in its place, is an error: it could redirect what we write. Any thread.
std::error_code ensurePrivateDirectory(const std::filesystem::path& dir);

// Creates `dir` with every missing parent, each new one with mode 0700 (directories that exist
// are left as they are). Any thread.
std::error_code createPrivateDirectories(const std::filesystem::path& dir);

// Takes the group's and others' permissions off an existing directory (links followed): data of
// an installation made before its directories were private. Any thread.
std::error_code tightenDirectory(const std::filesystem::path& dir);

}  // namespace velquin
