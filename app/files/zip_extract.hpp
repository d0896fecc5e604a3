#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace velquin {

// What becomes of an entry whose name starts with "/".
enum class AbsoluteEntryNames { skip, belowDestination };

// Writes every entry of the archive below `destination` (which exists), in archive order;
// entries whose path would leave `destination` are skipped. Returns the number of files
// written. Any thread: it touches nothing but the two paths.
std::expected<int, std::string> extractZip(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination,
                                           AbsoluteEntryNames absoluteNames = AbsoluteEntryNames::skip);

// Moves every file below `from` to the same place below `to` (made as needed), each by one
// rename that replaces what is there. Any thread.
std::expected<void, std::string> moveFilesInto(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

}  // namespace velquin
