#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace velquin {

// Why an archive was not unpacked (or its files not moved); `text` is what callers answer or log.
struct ZipError {
    enum class Kind {
        archive,   // the archive or one of its entries cannot be read
        io,        // a directory or file at the destination cannot be made or written
        tooLarge,  // the archive unpacks to more than its limits allow
    };
    Kind kind;
    std::string text;
    bool operator==(const ZipError&) const = default;
};

// How much one archive may unpack to. Counted from the bytes actually decompressed, never from
// the sizes its headers claim, and checked as they are written: a bomb stops at the bound.
struct ZipLimits {
    // Bundles and lesson packs carry media; a few GiB is the most any real one holds.
    std::uint64_t maxTotalBytes = std::uint64_t{4} << 30;
    // Deflate tops out near 1032:1. HTML, scripts and JSON reach 5 to 20:1 and media stays
    // near 1:1, so an archive that grows 200 times its size is made to do harm.
    std::uint64_t maxRatio = 200;
    // Up to this much output any ratio is fine: small archives of very redundant data (a
    // zero-filled sample, a sparse asset) still unpack.
    std::uint64_t ratioFloorBytes = std::uint64_t{64} << 20;

    // The most `archiveBytes` of archive may unpack to.
    std::uint64_t budgetFor(std::uint64_t archiveBytes) const;
};

// What becomes of an entry whose name starts with "/".
enum class AbsoluteEntryNames { skip, belowDestination };

// Writes every entry of the archive below `destination` (which exists, freshly made), in
// archive order; entries whose path would leave `destination` are skipped. Returns the number
// of files written, or tooLarge once the output passes `limits` (what was written stays for the
// caller to remove). Any thread: it touches nothing but the two paths.
std::expected<int, ZipError> extractZip(const std::filesystem::path& archive,
                                        const std::filesystem::path& destination,
                                        AbsoluteEntryNames absoluteNames = AbsoluteEntryNames::skip,
                                        const ZipLimits& limits = {});

// Moves every file below `from` to the same place below `to` (made as needed), each by one
// rename that replaces what is there. Directories below `to` are opened without following
// links: a link planted among kept files fails the move instead of being written through.
// Any thread.
std::expected<void, ZipError> moveFilesInto(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

}  // namespace velquin
