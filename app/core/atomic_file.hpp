#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

namespace velquin {

// Replaces the file's content as one step: the bytes go to a temporary file in the same
// directory, are synced to disk and renamed over the target. A crash at any point leaves
// either the old content or the new, never a mix. Any thread.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; an error when it cannot be opened or read. Any thread.
std::error_code readWholeFile(const std::filesystem::path& file, std::string& out);

}  // namespace velquin
