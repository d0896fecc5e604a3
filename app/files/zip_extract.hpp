#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace velquin {

// Why an archive was not unpacked (or its files not moved); `text` is what callers answer or log.
struct ZipError {
    enum class Kind {
        archive,  // the archive or one of its entries cannot be read
        io        // a directory or file at the destination cannot be made or written
    };
    Kind kind;
    std::string text;
    bool operator==(const ZipError&) const = default;
};

// What becomes of an entry whose name starts with "/".
enum class AbsoluteEntryNames { skip, belowDestination };

// Writes every entry of the archive below `destination` (which exists), in archive order;
// entries whose path would leave `destination` are skipped. Returns the number of files
// written. Any thread: it touches nothing but the two paths.
std::expected<int, ZipError> extractZip(const std::filesystem::path& archive,
                                        const std::filesystem::path& destination,
                                        AbsoluteEntryNames absoluteNames = AbsoluteEntryNames::skip);

// Moves every file below `from` to the same place below `to` (made as needed), each by one
// rename that replaces what is there. Any thread.
std::expected<void, ZipError> moveFilesInto(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

}  // namespace velquin
