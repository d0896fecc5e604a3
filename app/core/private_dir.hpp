#pragma once
#include <filesystem>
#include <system_error>

namespace velquin {

// Makes sure `dir` exists as a directory owned by this user that nobody else can enter
// (mode 0700), creating it when missing. A directory owned by someone else, or a symbolic
// link in its place, is an error: it could redirect what we write. Any thread.
std::error_code ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace velquin
