/*
 * Turns storage keys and relative names into paths below one root directory, and reads, writes,
 * lists and deletes what lies there. Records pass through the crypto service in both directions,
 * while downloaded files are stored as the bytes they came in. init() has to succeed first,
 * because it sets the root that every path is built from and opens the scratch journal that
 * downloaded files are written through. loadDownloadRoot() can then move downloaded files to
 * another directory; reading and deleting them still fall back to the default one.
 */
#include "storage/local_storage_service.hpp"

#include "core/atomic_file.hpp"
#include "core/file_error.hpp"
#include "core/json_stream.hpp"
#include "core/own_file.hpp"
#include "core/private_dir.hpp"
#include "crypto/crypto_service.hpp"
#include "storage/path_rules.hpp"
#include "storage/stored_creation_time.hpp"
#include "storage/utc_time.hpp"

namespace velquin {

namespace fs = std::filesystem;

// For "Cannot delete file", a path of /s/a.enc and error 13 on Linux the result is "Cannot delete
// file, path = '/s/a.enc' (OS Error: Permission denied, errno = 13)".
std::string fileSystemError(std::string_view operation, const fs::path& path, const std::error_code& ec) {
    return std::string(operation) + ", path = '" + path.string() + "' (OS Error: " + ec.message() +
           ", errno = " + std::to_string(ec.value()) + ")";
}

namespace {

// A record is what a SAVE carried, encrypted: far below this.
constexpr std::size_t recordFileLimit = std::size_t{1} << 30;

// Sanitised, non-empty segments of a "/"-separated name.
fs::path sanitisedPath(std::string_view name) {
    // The path stays empty when the name has no usable segment; clearProject() relies on that to
    // refuse such an id.
    fs::path out;
    for (auto segment : splitSegments(name))
        if (!segment.empty()) out /= sanitiseSegment(segment);
    return out;
}

// An unexpected value converts to an expected of any value type, so this one helper serves methods
// that return a bool, a path, a list or nothing.
std::unexpected<StorageError> notInitialised() {
    return std::unexpected(StorageError{StorageError::Kind::notInitialised,
                                        std::string(LocalStorageService::notInitialisedError)});
}

std::unexpected<StorageError> ioError(std::string text) {
    return std::unexpected(StorageError{StorageError::Kind::io, std::move(text)});
}

// A segment that is kept as the page wrote it may still not climb out of its directory.
std::string confinedSegment(std::string_view segment) {
    // Only a segment that is exactly "." or ".." changes; a name such as "..notes" stays as it was
    // given.
    if (segment == "." || segment == "..") return sanitiseSegment(segment);
    return std::string(segment);
}

}  // namespace

// The clock and the crypto service are held by reference, so both must outlive this object.
LocalStorageService::LocalStorageService(Clock& clock, const CryptoService& crypto, ComponentLogger log)
    : clock_(clock), crypto_(crypto), log_(std::move(log)) {}

std::expected<void, StorageError> LocalStorageService::init(const fs::path& root) {
    // A later call succeeds without looking at its argument: the root of the first successful call
    // stays in force.
    if (initialised_) return {};
    if (root.empty())
        return ioError(filesystemErrorText("No application support directory",
                                           std::make_error_code(std::errc::invalid_argument)));
    // Record names and downloaded files are nobody else's business: the directories are private,
    // also those an earlier version made readable for everyone.
    std::vector<fs::path> dirs = {root};
    for (auto ns : allStorageNamespaces) dirs.push_back(root / directoryOf(ns));
    for (const fs::path& dir : dirs) {
        std::error_code ec = createPrivateDirectories(dir);
        if (!ec) ec = tightenDirectory(dir);
        if (ec) return ioError(filesystemErrorText("Cannot create the directory", dir, ec));
    }
    // Temporaries a crash left beside downloaded and extracted files go now.
    if (auto opened = scratch_.open(root / ".scratch"); !opened)
        return ioError(filesystemErrorText(opened.error().text, root / ".scratch",
                                           std::make_error_code(std::errc::io_error)));
    // The root and the flag are set only after each directory and the scratch journal are ready. A
    // failed init() therefore leaves the other operations refusing to work, and it can be called
    // again.
    root_ = root;
    initialised_ = true;
    log_.success("Initialized at " + root_.string());
    return {};
}

// Each segment of the key becomes a directory and the last one the file. If sanitising leaves the
// names alone, "p1/settings" gives p1/settings.enc below the namespace's directory.
fs::path LocalStorageService::recordFilePath(StorageNamespace ns, std::string_view key) const {
    const auto segments = splitSegments(key);
    fs::path path = namespaceDir(ns);
    for (size_t i = 0; i < segments.size(); ++i) {
        std::string segment = sanitiseSegment(segments[i]);
        // The suffix goes on before the test for emptiness, so the last segment is never dropped,
        // while an earlier one that is empty after sanitising is.
        if (i + 1 == segments.size()) segment += ".enc";
        if (!segment.empty()) path /= segment;
    }
    return path;
}

// Only a missing init() comes back as an error. A file that cannot be opened, does not decrypt or
// holds something other than an object is logged and then looks to the caller like an absent
// record.
std::expected<std::optional<Json>, StorageError> LocalStorageService::readRecord(StorageNamespace ns,
                                                                                 std::string_view key) {
    if (!initialised_) return notInitialised();
    const fs::path path = recordFilePath(ns, key);
    std::error_code ec;
    // With an error code passed in, exists() also answers false when the path cannot be examined,
    // so that case counts as no record and leaves no log line.
    if (!fs::exists(path, ec)) return std::nullopt;
    std::string failure;
    // A link, a FIFO or a device put where a record lies is never followed, waited on or read
    // without end.
    auto stored = readOwnFile(path, recordFileLimit);
    if (!stored) {
        failure = fileSystemError("Cannot open file", path, stored.error());
    } else if (auto record = crypto_.decryptJson(*stored); !record) {
        failure = record.error().text;
    } else if (!record->is_object()) {
        // Callers look up members in the result, as readRecordData() does with "data", so an array
        // or a plain value is rejected here.
        failure = "record is " + describeJsonType(*record) + ", not an object";
    } else {
        return std::move(*record);
    }
    log_.error("readJson error for " + std::string(key), failure);
    return std::nullopt;
}

// The "data" member is returned whatever its type, null included, so callers must check the type
// before they look inside it.
std::expected<std::optional<Json>, StorageError> LocalStorageService::readRecordData(std::string_view key) {
    auto record = readRecord(StorageNamespace::global, key);
    if (!record || !*record) return record;
    const Json& object = **record;
    if (auto it = object.find("data"); it != object.end()) return *it;
    return record;
}

std::expected<void, StorageError> LocalStorageService::writeRecord(StorageNamespace ns, std::string_view key,
                                                                   const Json& data,
                                                                   const std::optional<std::string>& etag) {
    if (!initialised_) return notInitialised();
    const std::string now = formatUtc(clock_.now());
    // This value stands for a first save and whenever the old record yields no time. A record
    // saved at T1 and again at T2 ends with createdAt T1 and updatedAt T2.
    std::string createdAt = now;
    // Only the old record's creation time is wanted: it is checked in pieces, not held.
    const fs::path path = recordFilePath(ns, key);
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // Three outcomes: a failure is logged and the save goes on with the current time, a record
        // without a creation time does the same silently, and a time that was found is carried
        // over. This must happen before the new record replaces the file.
        auto kept = storedCreationTime(path, crypto_);
        if (!kept)
            log_.error("readJson error for " + std::string(key), kept.error().text);
        else if (*kept)
            createdAt = std::move(**kept);
    }
    // The record's own keys are small; its data, which may be large, is written where it lies.
    Json head = Json::object();
    head["createdAt"] = createdAt;
    head["updatedAt"] = now;
    if (etag) head["etag"] = *etag;
    return writeSealed(ns, key, [&](const std::function<void(std::string_view)>& sink) {
        const std::string open = head.dump();
        // Cutting the closing brace lets the data be appended as one more member:
        // {"createdAt":"A","updatedAt":"B"} with data 5 becomes
        // {"createdAt":"A","updatedAt":"B","data":5}. The leading comma is valid because the head
        // always holds at least the two times.
        sink(std::string_view(open).substr(0, open.size() - 1));
        sink(",\"data\":");
        dumpJson(data, sink);
        sink("}");
    });
}

// Stores the JSON as it is, without times, etag or a "data" wrapper. It should be an object, since
// readRecord() rejects anything else. The check for init() is left to writeSealed().
std::expected<void, StorageError> LocalStorageService::writeRawRecord(StorageNamespace ns,
                                                                      std::string_view key,
                                                                      const Json& object) {
    return writeSealed(ns, key,
                       [&](const std::function<void(std::string_view)>& sink) { dumpJson(object, sink); });
}

// The writer's pieces go into the sealing stream, whose base64 output goes on to the file writer.
// The record's own path gets the new content only at commit(), so each earlier return leaves the
// old record in place.
std::expected<void, StorageError> LocalStorageService::writeSealed(StorageNamespace ns, std::string_view key,
                                                                   const JsonWriter& writeJson) {
    if (!initialised_) return notInitialised();
    const fs::path path = recordFilePath(ns, key);
    if (auto ec = createPrivateDirectories(path.parent_path()))
        return ioError(fileSystemError("Creation failed", path.parent_path(), ec));
    // Text, cipher text and base64 text pass through in pieces, straight into the file.
    AtomicFileWriter file(path);
    // The callback keeps a reference to the file writer, which is declared first so that it is
    // destroyed after the stream.
    auto stream = crypto_.sealingStream([&file](std::string_view base64) { file.write(base64); });
    if (!stream) return std::unexpected(StorageError{StorageError::Kind::sealing, stream.error().text});
    std::optional<CryptoError> sealFailure;
    // dump() reports text that is not UTF-8 only by exception.
    try {
        writeJson([&](std::string_view piece) {
            // The sink cannot tell the writer to stop, so after the first failure the remaining
            // pieces are dropped and that first error is the one reported.
            if (sealFailure) return;
            if (auto appended = stream->append(piece); !appended) sealFailure = appended.error();
        });
    } catch (const Json::exception& e) {
        sealFailure = CryptoError{CryptoError::Kind::badInput, e.what()};
    }
    // Finishing can fail too, so it comes before the commit; a stream that has already failed is
    // not finished.
    if (!sealFailure)
        if (auto finished = stream->finish(); !finished) sealFailure = finished.error();
    if (sealFailure) return std::unexpected(StorageError{StorageError::Kind::sealing, sealFailure->text});
    if (auto writeError = file.commit())
        return ioError(fileSystemError("Cannot write file", path, writeError));
    return {};
}

std::expected<bool, StorageError> LocalStorageService::deleteRecord(StorageNamespace ns,
                                                                    std::string_view key) {
    if (!initialised_) return notInitialised();
    const fs::path path = recordFilePath(ns, key);
    std::error_code ec;
    // A missing record is a normal result, not an error. A directory under that name also gives
    // false and is left alone.
    if (!fs::is_regular_file(path, ec)) return false;
    // remove() returns false without an error when the file vanished after the check above; that
    // still counts as deleted.
    if (!fs::remove(path, ec) && ec) return ioError(fileSystemError("Cannot delete file", path, ec));
    return true;
}

// Returns names as they stand on disk, after sanitising, which may differ from the keys they were
// saved under. Subdirectories are not entered, and a directory that does not exist gives an empty
// list.
std::expected<std::vector<std::string>, StorageError> LocalStorageService::listKeys(
    StorageNamespace ns, std::string_view directoryKey) {
    if (!initialised_) return notInitialised();
    const fs::path dir = namespaceDir(ns) / sanitisedPath(directoryKey);
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return names;
    // A failure to open the directory or to advance sets ec, which ends the loop and is reported
    // after it. The entry's type check has its own error code, so one unreadable entry is skipped
    // without ending the listing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // "settings.enc" is listed as "settings"; a file called just ".enc" has no name left and
        // is skipped.
        if (name.size() > 4 && name.ends_with(".enc") && it->is_regular_file(typeError))
            names.push_back(name.substr(0, name.size() - 4));
    }
    if (ec) return ioError(fileSystemError("Directory listing failed", dir, ec));
    return names;
}

// The result is true even when the project had no directories. The first deletion that fails ends
// the call, so directories later in the list remain and the call can be repeated.
std::expected<bool, StorageError> LocalStorageService::clearProject(std::string_view projectId) {
    if (!initialised_) return notInitialised();
    const fs::path project = sanitisedPath(projectId);
    // Without this check the paths below would be the namespace directories themselves, and
    // remove_all() would delete the files of every project.
    if (project.empty()) return false;
    std::vector<fs::path> dirs = {namespaceDir(StorageNamespace::projects) / project,
                                  namespaceDir(StorageNamespace::downloadedFiles) / project};
    if (downloadRoot_) dirs.push_back(*downloadRoot_ / project);
    for (const auto& dir : dirs) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        fs::remove_all(dir, ec);
        if (ec) return ioError(fileSystemError("Deletion failed", dir, ec));
    }
    return true;
}

// A value of the wrong type or a failed read keeps the current download root. An absent or
// unreadable record, data that is not an object, and a missing or null "activePath" all clear it,
// which sends downloaded files back to the default directory.
void LocalStorageService::loadDownloadRoot() {
    auto data = readRecordData(downloadRootKey);
    if (!data) {
        log_.error("Failed to load download root config", data.error().text);
        return;
    }
    if (!*data || !(*data)->is_object()) {
        downloadRoot_.reset();
        return;
    }
    const Json& object = **data;
    const auto it = object.find("activePath");
    // Null counts as not set and is let through to the reset below, whereas a number such as 5 is
    // logged and changes nothing.
    if (it != object.end() && !it->is_null() && !it->is_string()) {
        log_.error("Failed to load download root config",
                   "\"activePath\" must be a text, not " + describeJsonType(*it));
        return;
    }
    const bool present = it != object.end() && it->is_string();
    log_.info("Download root config loaded: active=" +
              (present ? it->get<std::string>() : std::string("null")));
    if (present) {
        downloadRoot_ = fs::path(it->get<std::string>());
    } else {
        downloadRoot_.reset();
    }
}

fs::path LocalStorageService::namespaceFilePath(StorageNamespace ns, std::string_view relativePath) const {
    return filePathBelow(ns == StorageNamespace::downloadedFiles ? downloadedFilesDir() : namespaceDir(ns),
                         ns, relativePath);
}

// Directories are sanitised but the file's own name is kept, so in "p1/My file.pdf" only "p1" goes
// through sanitiseSegment(). For static SDK assets each segment is kept. Segments kept this way
// still pass through confinedSegment().
fs::path LocalStorageService::filePathBelow(fs::path base, StorageNamespace ns,
                                            std::string_view relativePath) {
    const auto segments = splitSegments(relativePath);
    for (size_t i = 0; i < segments.size(); ++i) {
        // Skipping empty segments makes "/a//b" land at the same place as "a/b", below the base.
        if (segments[i].empty()) continue;
        const bool asGiven = ns == StorageNamespace::staticSdkAssets || i + 1 == segments.size();
        base /= asGiven ? confinedSegment(segments[i]) : sanitiseSegment(segments[i]);
    }
    return base;
}

fs::path LocalStorageService::downloadedFilesDir() const {
    return downloadRoot_ ? *downloadRoot_ : namespaceDir(StorageNamespace::downloadedFiles);
}

std::expected<fs::path, StorageError> LocalStorageService::writeDownloadedFile(std::string_view relativePath,
                                                                               std::string_view bytes) {
    if (!initialised_) return notInitialised();
    const fs::path path = namespaceFilePath(StorageNamespace::downloadedFiles, relativePath);
    if (auto ec = createPrivateDirectories(path.parent_path()))
        return ioError(fileSystemError("Creation failed", path.parent_path(), ec));
    // Never a part of a file under its name, even when the process dies while writing.
    auto scratch = scratch_.reserve(path);
    if (!scratch) return ioError(scratch.error().text);
    // The bytes go to the reserved scratch path first and are moved to the final name only if that
    // write succeeded, so an earlier file of that name survives a failed write.
    std::error_code ec = writeNewFile(scratch->path(), bytes);
    if (!ec) ec = scratch->commitTo(path);
    if (ec) return ioError(fileSystemError("Cannot write file", path, ec));
    return path;
}

// Makes the folders only: the file itself is neither created nor reserved, and an existing one is
// left as it is.
std::expected<fs::path, StorageError> LocalStorageService::downloadedFileForWriting(
    std::string_view relativePath) {
    if (!initialised_) return notInitialised();
    const fs::path path = namespaceFilePath(StorageNamespace::downloadedFiles, relativePath);
    if (auto ec = createPrivateDirectories(path.parent_path()))
        return ioError(fileSystemError("Creation failed", path.parent_path(), ec));
    return path;
}

std::expected<bool, StorageError> LocalStorageService::deleteDownloadedFile(std::string_view relativePath) {
    if (!initialised_) return notInitialised();
    auto removeFile = [](const fs::path& path) -> std::expected<bool, StorageError> {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return false;
        if (!fs::remove(path, ec) && ec) return ioError(fileSystemError("Cannot delete file", path, ec));
        return true;
    };
    auto removed = removeFile(namespaceFilePath(StorageNamespace::downloadedFiles, relativePath));
    // The second lookup happens only when the first found no file, met no error and a download
    // root is set. Without a download root the first lookup was already in the default directory.
    if (!removed || *removed || !downloadRoot_) return removed;
    // The file may predate the download root: look in the default directory too.
    return removeFile(filePathBelow(namespaceDir(StorageNamespace::downloadedFiles),
                                    StorageNamespace::downloadedFiles, relativePath));
}

// When neither place has the file, the path below the download root is returned, so the caller
// must be ready for a path that does not exist.
fs::path LocalStorageService::downloadedFileForReading(std::string_view relativePath) const {
    const fs::path fallback = namespaceDir(StorageNamespace::downloadedFiles);
    const fs::path candidate = downloadRoot_.value_or(fallback) / relativePath;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) || !downloadRoot_) return candidate;
    const fs::path old = fallback / relativePath;
    return fs::is_regular_file(old, ec) ? old : candidate;
}

bool LocalStorageService::reachesBundleTrust(const fs::path& path, bool orHoldsIt) const {
    if (root_.empty()) return false;
    // Compares whole path components, so /s/trust2 is not inside /s/trust, while a path counts as
    // inside itself. The test for an empty component ends the comparison at a trailing slash of
    // the outer path.
    const auto inside = [](const fs::path& outer, const fs::path& inner) {
        auto o = outer.begin(), i = inner.begin();
        for (; o != outer.end() && !o->empty(); ++o, ++i)
            if (i == inner.end() || *o != *i) return false;
        return true;
    };
    const auto reaches = [&](const fs::path& trust, const fs::path& candidate) {
        // The reversed test catches a folder above the trust state: with /s/trust protected, the
        // candidate /s is reached only when orHoldsIt is set.
        return inside(trust, candidate) || (orHoldsIt && inside(candidate, trust));
    };
    std::error_code ec;
    const fs::path trust = bundleTrustDir().lexically_normal();
    // Normalising removes "." and ".." first, so /s/x/../trust/f is compared as /s/trust/f.
    const fs::path given = fs::absolute(path, ec).lexically_normal();
    if (reaches(trust, given)) return true;
    // The second comparison follows links: if /tmp/l links to the trust directory, /tmp/l/f is
    // caught here though its spelling passed above. weakly_canonical() accepts a path whose last
    // parts do not exist yet, so a file about to be created is covered too.
    const fs::path resolvedTrust = fs::weakly_canonical(trust, ec);
    const fs::path resolved = fs::weakly_canonical(given, ec);
    return !ec && reaches(resolvedTrust, resolved);
}

std::vector<fs::path> LocalStorageService::downloadFolders() const {
    // The default folder is listed even when a download root is set, because files saved before
    // that may still lie there.
    std::vector<fs::path> folders = {namespaceDir(StorageNamespace::downloadedFiles)};
    if (downloadRoot_) folders.push_back(*downloadRoot_);
    return folders;
}

}  // namespace velquin
