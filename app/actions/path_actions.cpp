#include "actions/detail/handlers.hpp"
#include "bridge/payload.hpp"
#include "core/atomic_file.hpp"
#include "core/scratch_journal.hpp"
#include "core/utf8.hpp"
#include "core/worker.hpp"
#include "files/path_confinement.hpp"
#include "files/zip_extract.hpp"
#include "log/component_logger.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin::actions {

namespace fs = std::filesystem;

namespace {

const ComponentLogger probeLog("FsProbe");

Json entryOf(const fs::directory_entry& entry) {
    Json item = Json::object();
    std::error_code ec;
    const bool isFile = entry.is_regular_file(ec);
    item["name"] = entry.path().filename().string();
    item["path"] = entry.path().string();
    item["isFile"] = isFile;
    item["isDir"] = entry.is_directory(ec);
    const auto size = isFile ? entry.file_size(ec) : 0;
    item["size"] = isFile && !ec ? Json(size) : Json();
    return item;
}

Json listDirectory(const fs::path& dir, bool recursive) {
    Json entries = Json::array();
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
    if (ec) throw std::runtime_error(fileSystemError("Directory listing failed", dir, ec));
    return entries;
}

// The three probes answer plain values and log their failures under their own tag.
template <class Probe>
Json probe(const char* what, const std::string& path, Json onFailure, Probe&& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        probeLog.error(std::string(what) + "(" + path + ")", e.what());
        return onFailure;
    }
}

bool isBlank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// A scratch directory beside EXTRACT_ZIP's destination: the archive is unpacked there, so that a
// damaged archive or a crash never leaves a part of a file under its name (nor a wiped destination).
ScratchPath prepareExtractDir(LocalStorageService& storage, const fs::path& destination, bool wipe) {
    std::error_code ec;
    const fs::path made = wipe ? fs::absolute(destination).parent_path() : destination;
    fs::create_directories(made, ec);
    if (ec) throw std::runtime_error(fileSystemError("Creation failed", made, ec));
    auto reserved = storage.scratch().reserve(destination);
    if (!reserved) throw std::runtime_error(reserved.error());
    fs::create_directory(reserved->path(), ec);
    if (ec) throw std::runtime_error(fileSystemError("Creation failed", reserved->path(), ec));
    return std::move(*reserved);
}

}  // namespace

Answer extractZip(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::lenient);
    const auto zip = textOf(payload, "zipPath", call.action, Check::lenient);
    if (!zip || zip->empty()) co_return failureResult("Missing \"zipPath\" in payload");
    std::error_code ec;
    if (!fs::is_regular_file(*zip, ec)) co_return failureResult("ZIP not found at " + *zip);
    const auto destDir = textOf(payload, "destDir", call.action, Check::lenient);
    const bool wipe = boolOf(payload, "wipeDest", call.action, Check::lenient).value_or(true);
    const fs::path zipPath = *zip;
    const fs::path destination = isBlank(destDir) ? zipPath.parent_path() / "extracted" : fs::path(*destDir);
    ScratchPath scratch = prepareExtractDir(*services.storage, destination, wipe);
    // The archive is read on a worker thread. Named, not a temporary of the co_await expression:
    // GCC 12 would destroy that twice.
    auto job = [zipPath, unpacked = scratch.path(), destination, wipe]() -> std::expected<int, std::string> {
        auto count = velquin::extractZip(zipPath, unpacked);
        if (!count || wipe) return count;
        // Kept files stay; each new one replaces its old one in one step.
        if (auto moved = moveFilesInto(unpacked, destination); !moved) return std::unexpected(moved.error());
        return count;
    };
    const auto count = co_await onWorker(*services.workers, std::move(job));
    if (!count) throw std::runtime_error(count.error());
    if (wipe)
        if (auto ec = scratch.swapInto(destination))
            throw std::runtime_error(fileSystemError("Cannot rename directory", destination, ec));
    Json result = successResult();
    result["extractDir"] = destination.string();
    result["fileCount"] = *count;
    co_return result;
}

Answer listDir(const ActionServices&, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::lenient);
    const auto path = textOf(payload, "path", call.action, Check::lenient);
    if (!path || path->empty()) co_return failureResult("Missing \"path\" in payload");
    const bool recursive = boolOf(payload, "recursive", call.action, Check::lenient).value_or(false);
    std::error_code ec;
    if (!fs::is_directory(*path, ec)) co_return failureResult("Directory not found: " + *path);
    Json result = successResult();
    result["entries"] = listDirectory(*path, recursive);
    co_return result;
}

Answer deletePath(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::lenient);
    const auto path = textOf(payload, "path", call.action, Check::lenient);
    if (!path || path->empty()) co_return failureResult("Missing \"path\" in payload");
    // Without a started storage there is no support directory to confine deletions to.
    if (!services.storage->initialised())
        co_return failureResult(std::string(LocalStorageService::notInitialisedError));
    const fs::path sandbox = normalisedPath(services.storage->root());
    const fs::path target = normalisedPath(*path);
    if (!isSameOrInside(sandbox, target))
        co_return failureResult("Refusing to delete outside app support dir. path=" + target.string() +
                                ", sandbox=" + sandbox.string());
    std::error_code ec;
    const auto status = fs::status(target, ec);
    Json result = successResult();
    if (!fs::exists(status)) {
        result["deleted"] = false;
        co_return result;
    }
    // remove_all takes a link itself away, never what it points to.
    if (fs::is_directory(status))
        fs::remove_all(target, ec);
    else
        fs::remove(target, ec);
    if (ec) throw std::runtime_error(fileSystemError("Deletion failed", target, ec));
    result["deleted"] = true;
    co_return result;
}

Answer fileExists(const ActionServices&, const ActionCall& call) {
    const std::string path = payloadText(call, call.action, Check::strict);
    if (path.empty()) co_return false;
    co_return probe("fileExists", path, false, [&] { return Json(fs::is_regular_file(path)); });
}

Answer directoryExists(const ActionServices&, const ActionCall& call) {
    const std::string path = payloadText(call, call.action, Check::strict);
    if (path.empty()) co_return false;
    co_return probe("directoryExists", path, false, [&] { return Json(fs::is_directory(path)); });
}

Answer readSystemFile(const ActionServices&, const ActionCall& call) {
    const std::string path = payloadText(call, call.action, Check::strict);
    if (path.empty()) co_return nullptr;
    co_return probe("readFileAsString", path, nullptr, [&]() -> Json {
        if (!fs::is_regular_file(path)) return nullptr;
        std::string text;
        if (auto ec = readWholeFile(path, text))
            throw std::runtime_error(fileSystemError("Cannot open file", path, ec));
        if (!isValidUtf8(text))
            throw std::runtime_error(
                "FileSystemException: Failed to decode data using encoding 'utf-8', path = '" + path + "'");
        return text;
    });
}

}  // namespace velquin::actions
