#include "log/log_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/private_dir.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

std::time_t mtimeOf(const fs::path& path) {
    const auto written = fs::last_write_time(path);
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

std::string zipError(zip_t* archive) {
    return zip_strerror(archive);
}

std::unexpected<LogError> ioError(std::string text) {
    return std::unexpected(LogError{LogError::Kind::io, std::move(text)});
}

std::unexpected<LogError> archiveError(std::string text) {
    return std::unexpected(LogError{LogError::Kind::archive, std::move(text)});
}

// Hidden names are the atomic writer's temporary files, never log content.
bool isHidden(const fs::path& path) {
    return path.filename().string().starts_with(".");
}

}  // namespace

bool containsAnyFile(const fs::path& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) return true;
    return false;
}

std::expected<void, LogError> writeLogArchive(const fs::path& logDir, const fs::path& tempDir,
                                              const fs::path& archive) {
    if (auto ec = ensurePrivateDirectory(tempDir)) return ioError("temporary directory: " + ec.message());
    std::error_code ec;
    fs::remove(archive, ec);
    if (ec) return ioError("cannot delete " + archive.string() + ": " + ec.message());

    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(logDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (isHidden(it->path())) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() || it->is_regular_file()) entries.push_back(it->path());
    }
    if (ec) return ioError("cannot list " + logDir.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end());

    int error = 0;
    zip_t* raw = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (raw == nullptr) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        return archiveError("cannot create " + archive.string() + ": " + text);
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, &zip_discard);
    try {
        for (const auto& path : entries) {
            const std::string name = path.lexically_relative(logDir).generic_string();
            zip_int64_t index;
            if (fs::is_directory(path)) {
                index = zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                zip_source_t* source = zip_source_file(zip.get(), path.c_str(), 0, 0 /* to the end */);
                if (source == nullptr) return archiveError(zipError(zip.get()));
                index = zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                if (index < 0) zip_source_free(source);
            }
            if (index < 0 ||
                zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), mtimeOf(path), 0) != 0)
                return archiveError(zipError(zip.get()));
        }
    } catch (const fs::filesystem_error& e) {
        return ioError(e.what());
    }
    if (zip_close(zip.get()) != 0) return archiveError(zipError(zip.get()));
    zip.release();
    return {};
}

}  // namespace velquin
