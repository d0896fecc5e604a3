#include "sdk/detail/bundle_unpack.hpp"

#include "core/atomic_file.hpp"
#include "files/zip_extract.hpp"

namespace velquin::detail {

namespace fs = std::filesystem;

std::expected<void, ZipError> unpackBundle(const fs::path& archive, const fs::path& incoming,
                                           const fs::path& target) {
    std::error_code ec;
    fs::create_directories(incoming, ec);
    if (ec)
        return std::unexpected(
            ZipError{ZipError::Kind::io, "Cannot create " + incoming.string() + ": " + ec.message()});
    // Entry names starting with "/" are read as relative to the bundle; ".." never leaves it.
    std::expected<void, ZipError> outcome;
    if (auto written = extractZip(archive, incoming, AbsoluteEntryNames::belowDestination); !written) {
        outcome = std::unexpected(std::move(written.error()));
    } else {
        fs::create_directories(target.parent_path(), ec);
        if (auto swapped = swapDirectoryInto(incoming, target))
            outcome = std::unexpected(
                ZipError{ZipError::Kind::io, "Cannot replace " + target.string() + ": " + swapped.message()});
    }
    fs::remove_all(incoming, ec);  // the failed unpacking or, after the swap, the old bundle
    fs::remove(archive, ec);
    return outcome;
}

}  // namespace velquin::detail
