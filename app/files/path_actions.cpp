/*
 * Answers page requests that unpack archives, list directories, delete paths, test for existence
 * and read text files. Unpacking, listing and deleting run their steps inside guarded, which turns
 * exceptions into logged failure answers; the existence and read requests go through probe and
 * answer a bare value instead. Unpacking is split in two guarded parts around a job on the worker
 * pool, with the scratch directory kept alive between them. Deletion is confined to the storage
 * root, while the other actions take the path as the page gives it.
 */
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "core/atomic_file.hpp"
#include "core/scratch_journal.hpp"
#include "core/worker.hpp"
#include "crypto/detail/utf8.hpp"
#include "files/file_commands.hpp"
#include "files/path_confinement.hpp"
#include "files/zip_extract.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

const ComponentLogger probeLog("FsProbe");

// Failures of these actions answer the status map after a log line (see file_actions.cpp).
template <class Body>
Json guarded(std::string_view action, Body&& body) {
    // The body is an ordinary callable that finishes before guarded returns, so it cannot contain
    // co_await. That is why EXTRACT_ZIP calls guarded once before and once after its wait.
    try {
        return body();
    } catch (const BridgeCallError&) {
        throw;
    } catch (const std::exception& e) {
        return loggedFailure(action, e.what());
    }
}

Json entryOf(const fs::directory_entry& entry) {
    Json item = Json::object();
    // The error_code overloads keep one odd entry from ending the listing. A link whose target is
    // gone, for example, is listed with "isFile" and "isDir" false and a null size.
    std::error_code ec;
    const bool isFile = entry.is_regular_file(ec);
    item["name"] = entry.path().filename().string();
    item["path"] = entry.path().string();
    item["isFile"] = isFile;
    item["isDir"] = entry.is_directory(ec);
    const auto size = isFile ? entry.file_size(ec) : 0;
    // For a file, ec now holds the result of file_size, the last call that used it. A file that
    // vanished since the check gets a null size, as directories do, and not a misleading number.
    item["size"] = isFile && !ec ? Json(size) : Json();
    return item;
}

Json listDirectory(const fs::path& dir, bool recursive) {
    Json entries = Json::array();
    std::error_code ec;
    if (recursive) {
        // Links to directories are entered too, so the entries can include files stored outside
        // dir.
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink, ec),
             end;
             !ec && it != end; it.increment(ec))
            entries.push_back(entryOf(*it));
    } else {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(entryOf(*it));
    }
    // A failed open or increment ends either loop, so the error is looked at here. Entries
    // gathered until then are dropped: the page gets a whole listing or a failure. An empty
    // directory gives an empty array.
    if (ec) throw std::runtime_error(fileSystemError("Directory listing failed", dir, ec));
    return entries;
}

// The three probes answer plain values and log their failures under their own tag.
template <class Probe>
Json probe(const char* what, const std::string& path, Json onFailure, Probe&& run) {
    // The probes call the throwing filesystem overloads so that real errors arrive here. A path
    // that does not exist is no error to them: it answers false without a log line.
    try {
        return run();
    } catch (const std::exception& e) {
        probeLog.error(std::string(what) + "(" + path + ")", e.what());
        return onFailure;
    }
}

}  // namespace

void registerPathActions(ActionRegistry& registry, const FileCommandContext& context) {
    registry.set(BridgeActionFromSdk::extractZip, [context](const ActionCall& call) -> asio::awaitable<Json> {
        constexpr std::string_view action = "EXTRACT_ZIP";
        // Declared outside the guarded body because the job and the second part need them: they
        // live in the coroutine frame across the wait.
        fs::path zipPath, destination;
        bool wipe = true;
        std::optional<ScratchPath> scratch;
        // Checks and preparation run here; the archive itself is read on a worker thread. It is
        // unpacked into a scratch directory beside the destination, so that a damaged archive or a
        // crash never leaves a part of a file under its name (nor a wiped destination).
        Json early = guarded(action, [&]() -> Json {
            const Json payload = payloadObject(call, action, Check::lenient);
            const auto zip = textOf(payload, "zipPath", action, Check::lenient);
            if (!zip || zip->empty()) return failureResult("Missing \"zipPath\" in payload");
            std::error_code ec;
            if (!fs::is_regular_file(*zip, ec)) return failureResult("ZIP not found at " + *zip);
            const auto destDir = textOf(payload, "destDir", action, Check::lenient);
            // Wiping is the default when the field is absent.
            wipe = boolOf(payload, "wipeDest", action, Check::lenient).value_or(true);
            zipPath = *zip;
            const bool blank = !destDir || destDir->find_first_not_of(" \t\r\n") == std::string::npos;
            // Without a usable "destDir", "/x/pack.zip" is unpacked to "/x/extracted".
            destination = blank ? zipPath.parent_path() / "extracted" : fs::path(*destDir);
            // With wiping, the unpacked directory takes the destination's place, so only the
            // parent has to exist; otherwise files are moved into the destination itself. Making
            // the path absolute gives a relative "out" a parent: in "/home/u" that is "/home/u".
            const fs::path made = wipe ? fs::absolute(destination).parent_path() : destination;
            fs::create_directories(made, ec);
            if (ec) throw std::runtime_error(fileSystemError("Creation failed", made, ec));
            auto reserved = context.storage.scratch().reserve(destination);
            if (!reserved) throw std::runtime_error(reserved.error());
            // Moved to the outer variable so that the reservation outlasts this body.
            scratch.emplace(std::move(*reserved));
            fs::create_directory(scratch->path(), ec);
            if (ec) throw std::runtime_error(fileSystemError("Creation failed", scratch->path(), ec));
            // Null means that preparation succeeded; a non-null value is a finished answer,
            // returned below without starting the job.
            return nullptr;
        });
        if (!early.is_null()) co_return early;
        // Named, not a temporary of the co_await expression: GCC 12 would destroy that twice.
        auto job = [zipPath, unpacked = scratch->path(), destination,
                    wipe]() -> std::expected<int, std::string> {
            // Runs on a worker with its own copies of the paths and the flag, sharing no variables
            // with the waiting coroutine. Errors travel back as values and are thrown only in the
            // second guarded part.
            auto count = extractZip(zipPath, unpacked);
            if (!count || wipe) return count;
            // Kept files stay; each new one replaces its old one in one step.
            if (auto moved = moveFilesInto(unpacked, destination); !moved)
                return std::unexpected(moved.error());
            return count;
        };
        const auto count = co_await onWorker(context.workers, std::move(job));
        co_return guarded(action, [&]() -> Json {
            // Must come before the swap: a failed extraction then leaves the old destination in
            // place.
            if (!count) throw std::runtime_error(count.error());
            // Without wiping, the job has already moved the files, and there is nothing left to
            // swap.
            if (wipe)
                if (auto ec = scratch->swapInto(destination))
                    throw std::runtime_error(fileSystemError("Cannot rename directory", destination, ec));
            Json result = successResult();
            result["extractDir"] = destination.string();
            result["fileCount"] = *count;
            return result;
        });
    });

    registry.set(BridgeActionFromSdk::listDir, [](const ActionCall& call) -> asio::awaitable<Json> {
        co_return guarded("LIST_DIR", [&]() -> Json {
            const Json payload = payloadObject(call, "LIST_DIR", Check::lenient);
            const auto path = textOf(payload, "path", "LIST_DIR", Check::lenient);
            if (!path || path->empty()) return failureResult("Missing \"path\" in payload");
            const bool recursive = boolOf(payload, "recursive", "LIST_DIR", Check::lenient).value_or(false);
            std::error_code ec;
            // ec is not reported: a directory that cannot be examined gets the same answer as a
            // missing one.
            if (!fs::is_directory(*path, ec)) return failureResult("Directory not found: " + *path);
            Json result = successResult();
            result["entries"] = listDirectory(*path, recursive);
            return result;
        });
    });

    registry.set(BridgeActionFromSdk::deletePath, [context](const ActionCall& call) -> asio::awaitable<Json> {
        co_return guarded("DELETE_PATH", [&]() -> Json {
            const Json payload = payloadObject(call, "DELETE_PATH", Check::lenient);
            const auto path = textOf(payload, "path", "DELETE_PATH", Check::lenient);
            if (!path || path->empty()) return failureResult("Missing \"path\" in payload");
            // Without a started storage there is no support directory to confine deletions to.
            if (!context.storage.initialised())
                return failureResult(std::string(LocalStorageService::notInitialisedError));
            const fs::path sandbox = normalisedPath(context.storage.root());
            const fs::path target = normalisedPath(*path);
            // Both sides are normalised first, so with a root of "/s/app" the path "/s/app/../x"
            // becomes "/s/x" and is refused. Whole components are compared, so "/s/app2" is
            // refused too. A relative path is not resolved against the root and does not match an
            // absolute one.
            if (!isSameOrInside(sandbox, target))
                return failureResult("Refusing to delete outside app support dir. path=" + target.string() +
                                     ", sandbox=" + sandbox.string());
            std::error_code ec;
            const auto status = fs::status(target, ec);
            Json result = successResult();
            // A missing target is no failure: the answer is a success with "deleted" false, so
            // repeating a deletion does no harm.
            if (!fs::exists(status)) {
                result["deleted"] = false;
                return result;
            }
            // remove_all takes a link itself away, never what it points to.
            if (fs::is_directory(status))
                fs::remove_all(target, ec);
            else
                fs::remove(target, ec);
            if (ec) throw std::runtime_error(fileSystemError("Deletion failed", target, ec));
            result["deleted"] = true;
            return result;
        });
    });

    registry.set(BridgeActionFromSdk::fileExists, [](const ActionCall& call) -> asio::awaitable<Json> {
        // Read outside the probe, so an exception over a malformed payload reaches the caller and
        // is not answered as false.
        const std::string path = payloadText(call, "FILE_EXISTS", Check::strict);
        if (path.empty()) co_return false;
        co_return probe("fileExists", path, false, [&] { return Json(fs::is_regular_file(path)); });
    });

    registry.set(BridgeActionFromSdk::directoryExists, [](const ActionCall& call) -> asio::awaitable<Json> {
        const std::string path = payloadText(call, "DIR_EXISTS", Check::strict);
        if (path.empty()) co_return false;
        co_return probe("directoryExists", path, false, [&] { return Json(fs::is_directory(path)); });
    });

    registry.set(BridgeActionFromSdk::readSystemFile, [](const ActionCall& call) -> asio::awaitable<Json> {
        const std::string path = payloadText(call, "READ_SYSTEM_FILE", Check::strict);
        // An empty path is answered before the probe and leaves no log line.
        if (path.empty()) co_return nullptr;
        co_return probe("readFileAsString", path, nullptr, [&]() -> Json {
            // A missing path or a directory gives null quietly; a failed read or bad encoding
            // gives null too, but is logged by the probe.
            if (!fs::is_regular_file(path)) return nullptr;
            std::string text;
            if (auto ec = readWholeFile(path, text))
                throw std::runtime_error(fileSystemError("Cannot open file", path, ec));
            // The text is sent as a JSON string, which has to be valid Unicode, so binary content
            // is refused as a whole instead of being altered.
            if (!detail::isValidUtf8(text))
                throw std::runtime_error(
                    "FileSystemException: Failed to decode data using encoding 'utf-8', path = '" + path +
                    "'");
            return text;
        });
    });
}

}  // namespace velquin
