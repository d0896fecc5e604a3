/*
 * Unpacks a zip archive into a directory under a cap on decompressed output, and moves a tree of
 * files into another directory by renames. extractZip works out the cap from the archive's size on
 * disk, walks the entries in order, passes over names that would land outside the destination and
 * hands the files to writeEntry. One OutputBudget goes through the whole walk, so the entries
 * share a single allowance. Both operations stop at the first error and leave what they have done
 * so far in place.
 */
#include "files/zip_extract.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>  // renameat
#include <cstring>
#include <memory>

#include "files/detail/no_follow_dir.hpp"
#include "files/path_confinement.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

std::unexpected<ZipError> archiveError(std::string text) {
    return std::unexpected(ZipError{ZipError::Kind::archive, std::move(text)});
}

std::unexpected<ZipError> ioError(std::string text) {
    return std::unexpected(ZipError{ZipError::Kind::io, std::move(text)});
}

std::string zipOpenError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Rounds down to whole units: 10239 stays "10239 bytes", 10240 becomes "10 KiB", and 4 GiB reads
// "4096 MiB".
std::string sizeText(std::uint64_t bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes >> 20) + " MiB";
}

// The decompressed bytes so far against the archive's budget.
struct OutputBudget {
    std::uint64_t archiveBytes;
    std::uint64_t budget;
    const ZipLimits& limits;
    std::uint64_t written = 0;

    // False once `more` bytes would pass the budget.
    bool take(std::uint64_t more) {
        // `written` never exceeds `budget`, so the subtraction cannot wrap, whereas `written +
        // more` could. With 100 of 120 bytes used, 20 more pass and 21 are refused, leaving
        // `written` unchanged.
        if (more > budget - written) return false;
        written += more;
        return true;
    }
    ZipError refusal(const fs::path& archive) const {
        // A budget below the total cap came from the ratio or from the floor. The ratio text holds
        // for both: the floor applies when it is at least the ratio's product, so passing it
        // passes the product too.
        const std::string what = budget >= limits.maxTotalBytes
                                     ? "more than " + sizeText(limits.maxTotalBytes)
                                     : "more than " + std::to_string(limits.maxRatio) +
                                           " times its size of " + sizeText(archiveBytes);
        return ZipError{ZipError::Kind::tooLarge, "Archive " + archive.string() + " unpacks to " + what};
    }
};

// Streams one entry into `target`, replacing what is there.
std::expected<void, ZipError> writeEntry(zip_t* zip, zip_uint64_t index, const std::string& name,
                                         const fs::path& target, OutputBudget& budget,
                                         const fs::path& archive) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0), &zip_fclose);
    if (!entry) return archiveError("Cannot read " + name + ": " + zip_strerror(zip));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return ioError("Cannot write " + target.string() + ": " + std::strerror(errno));
    char buffer[64 * 1024];
    std::expected<void, ZipError> result;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) {
            result = archiveError("Cannot read " + name + ": " + zip_file_strerror(entry.get()));
            break;
        }
        if (n == 0) break;
        // Charged before the write, so the chunk that would pass the budget does not reach the
        // disk.
        if (!budget.take(static_cast<std::uint64_t>(n))) {
            result = std::unexpected(budget.refusal(archive));
            break;
        }
        if (::write(fd, buffer, static_cast<size_t>(n)) != n) {
            result = ioError("Cannot write " + target.string() + ": " + std::strerror(errno));
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

// With the defaults, a 1 MiB archive may unpack to 200 MiB; one of 100 KiB gets the 64 MiB floor
// instead of about 20 MiB; one of 30 MiB is cut from 6000 MiB to the 4 GiB total. The division
// catches a product that would wrap and pins it to UINT64_MAX; a ratio of 0 skips the division and
// leaves the floor.
std::uint64_t ZipLimits::budgetFor(std::uint64_t archiveBytes) const {
    const std::uint64_t byRatio =
        maxRatio != 0 && archiveBytes > UINT64_MAX / maxRatio ? UINT64_MAX : archiveBytes * maxRatio;
    return std::min(maxTotalBytes, std::max(ratioFloorBytes, byRatio));
}

std::expected<int, ZipError> extractZip(const fs::path& archive, const fs::path& destination,
                                        AbsoluteEntryNames absoluteNames, const ZipLimits& limits) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
        zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
    if (!zip) return archiveError("Cannot open zip archive " + archive.string() + ": " + zipOpenError(error));
    // The archive's real size on disk, not anything its directory says.
    std::error_code sizeError;
    const std::uint64_t archiveBytes = fs::file_size(archive, sizeError);
    if (sizeError) return archiveError("Cannot read " + archive.string() + ": " + sizeError.message());
    OutputBudget budget{archiveBytes, limits.budgetFor(archiveBytes), limits};
    const fs::path root = normalisedPath(fs::absolute(destination));
    int files = 0;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
        if (raw == nullptr)
            return archiveError(std::string("Cannot read an entry name: ") + zip_strerror(zip.get()));
        std::string name = raw;
        // "/a/b" becomes "a/b". For a name made of slashes alone the search gives npos, the whole
        // name is erased and the empty-name test below skips it.
        if (absoluteNames == AbsoluteEntryNames::belowDestination) name.erase(0, name.find_first_not_of('/'));
        // Joining an absolute name discards `root`, so the tests below look at the joined path as
        // well as the name. A target equal to `root` is the destination directory itself and
        // cannot be written as a file.
        const fs::path target = normalisedPath(root / name);
        // Zip-slip: "../x", "/etc/x" and the like would land outside the destination.
        if (name.empty() || fs::path(name).is_absolute() || !isSameOrInside(root, target) || target == root)
            continue;
        std::error_code ec;
        if (name.ends_with('/')) {
            fs::create_directories(target, ec);
            if (ec) return ioError("Cannot create " + target.string() + ": " + ec.message());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) return ioError("Cannot create " + target.parent_path().string() + ": " + ec.message());
        if (auto written = writeEntry(zip.get(), index, name, target, budget, archive); !written)
            return std::unexpected(written.error());
        ++files;
    }
    return files;
}

// Takes the files out of `from` while walking it; its directories stay behind. A rename cannot
// cross file systems, so both trees must be on the same one.
std::expected<void, ZipError> moveFilesInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // The result is not checked here: if the directory could not be made, opening it fails and
    // reports why.
    fs::create_directories(to, ec);
    auto root = detail::openDirectory(to);
    if (!root) return ioError("Cannot write " + to.string() + ": " + root.error().message());
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path target = to / relative;
        std::error_code step;
        if (it->is_directory(step)) {
            if (auto made = detail::openDirectoryBelow(*root, relative); !made) step = made.error();
        } else if (auto parent = detail::openDirectoryBelow(*root, relative.parent_path()); !parent) {
            step = parent.error();
        } else if (::renameat(AT_FDCWD, it->path().c_str(), parent->get(), relative.filename().c_str()) !=
                   0) {
            // A link at the name itself is replaced, not followed: rename never follows it.
            step = std::error_code(errno, std::generic_category());
        }
        if (step) return ioError("Cannot write " + target.string() + ": " + step.message());
    }
    // The loop also ends when listing fails, so `ec` tells that from reaching the end.
    if (ec) return ioError("Cannot list " + from.string() + ": " + ec.message());
    return {};
}

}  // namespace velquin
