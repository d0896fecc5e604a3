#include "sdk/detail/bundle_unpack.hpp"

#include "core/atomic_file.hpp"
#include "files/zip_extract.hpp"

namespace velquin::detail {

namespace fs = std::filesystem;

std::expected<Unpacked, ZipError> unpackBundle(const fs::path& archive, const fs::path& incoming,
                                               const fs::path& target, const fs::path& previous) {
    std::error_code ec;
    fs::create_directories(incoming, ec);
    if (ec)
        return std::unexpected(
            ZipError{ZipError::Kind::io, "Cannot create " + incoming.string() + ": " + ec.message()});
    // Entry names starting with "/" are read as relative to the bundle; ".." never leaves it.
    std::expected<Unpacked, ZipError> outcome = Unpacked{};
    // Hashed as unpacked, before the tree is swapped in where it is served.
    Result<BundleManifest> manifest = fail("not unpacked");
    if (auto written = extractZip(archive, incoming, AbsoluteEntryNames::belowDestination); !written) {
        outcome = std::unexpected(std::move(written.error()));
    } else if (manifest = manifestOf(incoming); !manifest) {
        outcome = std::unexpected(
            ZipError{ZipError::Kind::io, "Cannot record what was unpacked: " + manifest.error().text});
    } else {
        outcome->manifest = std::move(*manifest);
        fs::create_directories(target.parent_path(), ec);
        if (auto swapped = swapDirectoryInto(incoming, target)) {
            outcome = std::unexpected(
                ZipError{ZipError::Kind::io, "Cannot replace " + target.string() + ": " + swapped.message()});
        } else if (fs::exists(incoming, ec)) {
            // The old generation is kept, so that an update that fails its first run can be undone.
            fs::remove_all(previous, ec);
            fs::rename(incoming, previous, ec);
            outcome->keptPrevious = !ec;
        }
    }
    fs::remove_all(incoming, ec);  // the failed unpacking, or an old bundle that could not be kept
    fs::remove(archive, ec);
    return outcome;
}

}  // namespace velquin::detail
