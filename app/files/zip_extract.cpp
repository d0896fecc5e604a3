#include "files/zip_extract.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <memory>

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

// Streams one entry into `target`, replacing what is there.
std::expected<void, ZipError> writeEntry(zip_t* zip, zip_uint64_t index, const std::string& name,
                                         const fs::path& target) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0), &zip_fclose);
    if (!entry) return archiveError("Cannot read " + name + ": " + zip_strerror(zip));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        if (::write(fd, buffer, static_cast<size_t>(n)) != n) {
            result = ioError("Cannot write " + target.string() + ": " + std::strerror(errno));
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::expected<int, ZipError> extractZip(const fs::path& archive, const fs::path& destination,
                                        AbsoluteEntryNames absoluteNames) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
        zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
    if (!zip) return archiveError("Cannot open zip archive " + archive.string() + ": " + zipOpenError(error));
    const fs::path root = normalisedPath(fs::absolute(destination));
    int files = 0;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
        if (raw == nullptr)
            return archiveError(std::string("Cannot read an entry name: ") + zip_strerror(zip.get()));
        std::string name = raw;
        if (absoluteNames == AbsoluteEntryNames::belowDestination) name.erase(0, name.find_first_not_of('/'));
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
        if (auto written = writeEntry(zip.get(), index, name, target); !written)
            return std::unexpected(written.error());
        ++files;
    }
    return files;
}

std::expected<void, ZipError> moveFilesInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().lexically_relative(from);
        std::error_code step;
        if (it->is_directory(step)) {
            fs::create_directories(target, step);
        } else {
            fs::create_directories(target.parent_path(), step);
            if (!step) fs::rename(it->path(), target, step);
        }
        if (step) return ioError("Cannot write " + target.string() + ": " + step.message());
    }
    if (ec) return ioError("Cannot list " + from.string() + ": " + ec.message());
    return {};
}

}  // namespace velquin
