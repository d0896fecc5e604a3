#include "actions/detail/action_row.hpp"
#include "core/ascii.hpp"
#include "core/atomic_file.hpp"
#include "core/scratch_journal.hpp"
#include "core/utf8.hpp"
#include "core/worker.hpp"
#include "files/path_confinement.hpp"
#include "files/zip_extract.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin::actions {

namespace fs = std::filesystem;

namespace {

const ComponentLogger probeLog(logName::fsProbe);

// Uses the error_code forms throughout, so an entry that vanishes during the listing does not
// throw. Such an entry is still listed, with its name and path.
Json entryOf(const fs::directory_entry& entry) {
    Json item = Json::object();
    std::error_code ec;
    const bool isFile = entry.is_regular_file(ec);
    item["name"] = entry.path().filename().string();
    item["path"] = entry.path().string();
    item["isFile"] = isFile;
    item["isDir"] = entry.is_directory(ec);
    // For a file this is the last call to set ec, so the test below concerns the size alone.
    // Directories, and files whose size cannot be read, get a null size rather than 0.
    const auto size = isFile ? entry.file_size(ec) : 0;
    item["size"] = isFile && !ec ? Json(size) : Json();
    return item;
}

// Lists all or nothing: the first error ends the loop, and the entries gathered so far are dropped
// in favour of the error. With recursive set, linked directories are entered as well.
std::expected<Json, CallError> listDirectory(const fs::path& dir, bool recursive) {
    Json entries = Json::array();
    // Declared outside the loops because an iterator that fails becomes the end iterator; only ec
    // then tells a failure from a finished listing.
    std::error_code ec;
    if (recursive) {
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink, ec),
             end;
             !ec && it != end; it.increment(ec))
            entries.push_back(entryOf(*it));
    } else {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(entryOf(*it));
    }
    if (ec) return failCall(fileSystemError("Directory listing failed", dir, ec));
    return entries;
}

// The three probes answer plain values and log their failures under their own tag, also what
// the file-system library throws (they ask it in its throwing form: the log keeps its wording).
template <class Probe>
Json probe(const char* what, const std::string& path, Json onFailure, Probe&& run) {
    // Filled from either kind of failure, a returned error or a thrown exception, so that both
    // reach the one log call below.
    std::string failure;
    try {
        auto answer = run();
        // An answer of null or false is still an answer: it is returned without a log line.
        if (answer) return std::move(*answer);
        failure = std::move(answer.error().text);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    probeLog.error(std::string(what) + "(" + path + ")", failure);
    return onFailure;
}

bool isBlank(const std::optional<std::string>& text) {
    return !text || trimmed(*text).empty();
}

// A scratch directory beside EXTRACT_ZIP's destination: the archive is unpacked there, so that a
// damaged archive or a crash never leaves a part of a file under its name (nor a wiped destination).
std::expected<ScratchPath, CallError> prepareExtractDir(LocalStorageService& storage,
                                                        const fs::path& destination, bool wipe) {
    std::error_code ec;
    // When wiping, only the parent has to exist, as the scratch directory later takes the
    // destination's name. Otherwise files are moved into the destination, so it must exist itself.
    // The path is made absolute first because a bare name such as "out" has an empty parent path,
    // which cannot be created.
    const fs::path made = wipe ? fs::absolute(destination).parent_path() : destination;
    fs::create_directories(made, ec);
    if (ec) return failCall(fileSystemError("Creation failed", made, ec));
    auto reserved = storage.scratch().reserve(destination);
    if (!reserved) return failCall(std::move(reserved.error().text));
    fs::create_directory(reserved->path(), ec);
    if (ec) return failCall(fileSystemError("Creation failed", reserved->path(), ec));
    // Moves the reservation to the caller, which needs it again for the swap after the extraction.
    return std::move(*reserved);
}

struct ExtractZip {
    std::optional<std::string> zipPath, destDir;
    std::optional<bool> wipeDest;
    static constexpr Check check = Check::lenient;
    // A missing archive is answered like a missing key, before the other keys are read.
    static std::optional<std::string> archiveMissing(const ExtractZip& request) {
        std::error_code ec;
        if (!fs::is_regular_file(*request.zipPath, ec)) return "ZIP not found at " + *request.zipPath;
        return std::nullopt;
    }
    static constexpr auto fields() {
        using R = ExtractZip;
        return std::tuple{
            decode::text("zipPath", &R::zipPath).requiredNonEmpty("Missing \"zipPath\" in payload"),
            decode::answerMissing<R>(&R::archiveMissing), decode::text("destDir", &R::destDir),
            decode::flag("wipeDest", &R::wipeDest)};
    }
};

Answer extractZip(const ActionServices& services, const ActionCall&, ExtractZip request) {
    const fs::path zipPath = *request.zipPath;
    const fs::path destination =
        isBlank(request.destDir) ? zipPath.parent_path() / "extracted" : fs::path(*request.destDir);
    const bool wipe = request.wipeDest.value_or(true);
    if (services.storage->reachesBundleTrust(destination, true))
        co_return failCall(std::string(LocalStorageService::bundleTrustRefusal) + destination.string());
    auto scratch = prepareExtractDir(*services.storage, destination, wipe);
    if (!scratch) co_return std::unexpected(scratch.error());
    // The archive is read on a worker thread. Named, not a temporary of the co_await expression:
    // GCC 12 would destroy that twice.
    auto job = [zipPath, unpacked = scratch->path(), destination, wipe]() -> std::expected<int, ZipError> {
        auto count = velquin::extractZip(zipPath, unpacked);
        if (!count || wipe) return count;
        // Kept files stay; each new one replaces its old one in one step.
        if (auto moved = moveFilesInto(unpacked, destination); !moved) return std::unexpected(moved.error());
        return count;
    };
    const auto count = co_await onWorker(*services.workers, std::move(job));
    if (!count) co_return failCall(count.error().text);
    if (wipe)
        if (auto ec = scratch->swapInto(destination))
            co_return failCall(fileSystemError("Cannot rename directory", destination, ec));
    Json result = successResult();
    result["extractDir"] = destination.string();
    result["fileCount"] = *count;
    co_return result;
}

struct ListDir {
    std::optional<std::string> path;
    std::optional<bool> recursive;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        return std::tuple{
            decode::text("path", &ListDir::path).requiredNonEmpty("Missing \"path\" in payload"),
            decode::answerMissing<ListDir>(), decode::flag("recursive", &ListDir::recursive)};
    }
};

Answer listDir(const ActionServices& services, const ActionCall&, ListDir request) {
    const std::string& path = *request.path;
    if (services.storage->reachesBundleTrust(path))
        co_return failCall(std::string(LocalStorageService::bundleTrustRefusal) + path);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) co_return failureResult("Directory not found: " + path);
    auto entries = listDirectory(path, request.recursive.value_or(false));
    if (!entries) co_return std::unexpected(entries.error());
    Json result = successResult();
    result["entries"] = std::move(*entries);
    co_return result;
}

struct DeletePath {
    std::optional<std::string> path;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        return std::tuple{
            decode::text("path", &DeletePath::path).requiredNonEmpty("Missing \"path\" in payload")};
    }
};

Answer deletePath(const ActionServices& services, const ActionCall&, DeletePath request) {
    // Without a started storage there is no support directory to confine deletions to.
    if (!services.storage->initialised())
        co_return failureResult(std::string(LocalStorageService::notInitialisedError));
    const fs::path sandbox = normalisedPath(services.storage->root());
    const fs::path target = normalisedPath(*request.path);
    if (!isSameOrInside(sandbox, target))
        co_return failureResult("Refusing to delete outside app support dir. path=" + target.string() +
                                ", sandbox=" + sandbox.string());
    // The support directory itself may go, all but the bundle store's trust state: what the
    // bundles were verified against and their timestamps outlive a reset, so that no older
    // bundle comes back through one.
    const bool wholeSandbox = target == sandbox;
    if (!wholeSandbox && services.storage->reachesBundleTrust(target, true))
        co_return failureResult(std::string(LocalStorageService::bundleTrustRefusal) + target.string());
    std::error_code ec;
    const auto status = fs::status(target, ec);
    Json result = successResult();
    if (!fs::exists(status)) {
        result["deleted"] = false;
        co_return result;
    }
    // remove_all takes a link itself away, never what it points to.
    if (wholeSandbox && fs::is_directory(status)) {
        for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() != bundleTrustDirectory) {
                std::error_code failed;
                fs::remove_all(it->path(), failed);
                if (failed) co_return failCall(fileSystemError("Deletion failed", it->path(), failed));
            }
    } else if (fs::is_directory(status)) {
        fs::remove_all(target, ec);
    } else {
        fs::remove(target, ec);
    }
    if (ec) co_return failCall(fileSystemError("Deletion failed", target, ec));
    result["deleted"] = true;
    co_return result;
}

// The path the three probes are given: the payload itself.
struct ProbedPath {
    std::string path;
    static constexpr Check check = Check::strict;
    static constexpr auto textPayload = &ProbedPath::path;
};

Answer fileExists(const ActionServices&, const ActionCall&, ProbedPath request) {
    const std::string& path = request.path;
    if (path.empty()) co_return false;
    co_return probe("fileExists", path, false, [&] { return CallResult(fs::is_regular_file(path)); });
}

Answer directoryExists(const ActionServices&, const ActionCall&, ProbedPath request) {
    const std::string& path = request.path;
    if (path.empty()) co_return false;
    co_return probe("directoryExists", path, false, [&] { return CallResult(fs::is_directory(path)); });
}

Answer readSystemFile(const ActionServices& services, const ActionCall&, ProbedPath request) {
    const std::string& path = request.path;
    if (path.empty()) co_return nullptr;
    if (services.storage->reachesBundleTrust(path))
        co_return failCall(std::string(LocalStorageService::bundleTrustRefusal) + path);
    co_return probe("readFileAsString", path, nullptr, [&]() -> CallResult {
        if (!fs::is_regular_file(path)) return nullptr;
        auto text = readWholeFile(path);
        if (!text) return failCall(fileSystemError("Cannot open file", path, text.error()));
        if (!isValidUtf8(*text))
            return failCall("FileSystemException: Failed to decode data using encoding 'utf-8', path = '" +
                            path + "'");
        return std::move(*text);
    });
}

}  // namespace

std::span<const ActionRow> pathRows() {
    static constexpr ActionRow rows[] = {
        {"EXTRACT_ZIP", ActionInput::message, decoded<extractZip>, Failures::answer},
        {"LIST_DIR", ActionInput::message, decoded<listDir>, Failures::answer},
        {"DELETE_PATH", ActionInput::message, decoded<deletePath>, Failures::answer},
        {"FILE_EXISTS", ActionInput::message, decoded<fileExists>, Failures::reject},
        {"DIR_EXISTS", ActionInput::message, decoded<directoryExists>, Failures::reject},
        {"READ_SYSTEM_FILE", ActionInput::message, decoded<readSystemFile>, Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
