#include <fcntl.h>
#include <unistd.h>

#include "actions/detail/action_row.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/ascii.hpp"
#include "core/atomic_file.hpp"
#include "core/base64.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "core/scratch_journal.hpp"
#include "files/progress_throttle.hpp"
#include "http/http_client.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin::actions {

namespace fs = std::filesystem;

namespace {

// Base64 as pages write it: standard or URL-safe alphabet, padding optional. Decoded a slice at
// a time, so that a file's worth of text is not copied before it is decoded.
std::expected<std::string, CallError> decodeBase64(std::string_view text) {
    // A slice must hold whole groups, or a group split between two slices would decode wrongly.
    // 65536 characters are 16384 groups and give 49152 bytes, so 100000 characters take two
    // slices, of 65536 and 34464.
    constexpr size_t step = 64 * 1024;  // whole groups of four characters
    std::string bytes;
    // Rounded up so that the result does not grow while slices are added: 10 characters reserve 9
    // bytes and decode to 7. Empty text skips the loop and gives empty bytes, not an error.
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::string slice;
    for (size_t at = 0; at < text.size(); at += step) {
        slice.assign(text.substr(at, step));
        const bool last = at + step >= text.size();
        // Padding belongs at the very end of the text only.
        if (!last && slice.find('=') != std::string::npos)
            return failCall("FormatException: Invalid base64 text");
        // Both alphabets are brought to the standard one, and the last slice is then filled up to
        // a multiple of four. "-_8" becomes "+/8" and then "+/8=", which decodes to the two bytes
        // FB FF.
        for (char& c : slice) {
            if (c == '-') c = '+';
            if (c == '_') c = '/';
        }
        while (last && slice.size() % 4 != 0) slice.push_back('=');
        auto part = base64Decode(slice);
        if (!part) return failCall("FormatException: Invalid base64 text");
        bytes += *part;
    }
    return bytes;
}

// DOWNLOAD_FILE's and SAVE_BASE64_FILE's bytes written into the downloaded-files area, and
// their answer.
// The answer for a file now stored below the download folder under `path`.
Json downloadedAnswer(const ActionServices& services, const std::string& path) {
    Json result = successResult();
    // The file lies under the path's non-empty segments ("/tmp/a.pdf" under tmp/a.pdf): the
    // address names them so, without the "//" that joining the path as given would make.
    std::string segments;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) segments += (segments.empty() ? "" : "/") + path.substr(start, end - start);
        start = end + 1;
    }
    const auto url = services.downloadedFileUrl ? services.downloadedFileUrl(segments) : std::nullopt;
    result["localUrl"] = url ? Json(*url) : Json();
    result["path"] = path;
    if (const auto& root = services.storage->downloadRoot()) result["downloadRoot"] = root->string();
    return result;
}

CallResult storeDownloaded(const ActionServices& services, const std::string& path,
                           const std::string& bytes) {
    auto written = services.storage->writeDownloadedFile(path, bytes);
    if (!written) return failCall(std::move(written.error().text));
    return downloadedAnswer(services, path);
}

// Takes the response by value so that a large body can be moved out of it, not copied.
std::expected<std::string, CallError> bodyOf(std::expected<HttpResponse, HttpError> response) {
    if (!response) return failCall(std::move(response.error().message));
    return std::move(response->body);
}

// DOWNLOAD_TO_PATH's progress events for the page, at most as often as the throttle lets them.
ProgressCallback progressEvents(const ActionServices& services, const ActionCall& call,
                                const std::string& progressAction, Json meta) {
    // Shared, because a ProgressCallback can be copied and the copies must count against the same
    // throttle. The dispatcher is held by reference and has to outlive the download; the call
    // itself is not kept.
    auto throttle = std::make_shared<ProgressThrottle>(*services.clock);
    BridgeDispatcher& dispatcher = call.dispatcher;
    return [throttle, &dispatcher, action = progressAction, meta = std::move(meta)](std::int64_t received,
                                                                                    std::int64_t total) {
        if (!throttle->shouldSend(received, total)) return;
        // With 50 of 200 bytes "progress" is 0.25, and with 300 of 200 it is 1.0. A total below 1
        // gives 0.0, which also avoids dividing by zero.
        Json event = Json::object();
        event["action"] = action;
        event["received"] = received;
        event["total"] = total;
        // A server that sends more than it announced must not show more than all.
        event["progress"] = total >= 1 ? std::min(1.0, static_cast<double>(received) / total) : 0.0;
        // The page's own keys are written last, so a key such as "received" in the meta object
        // replaces the value set above.
        for (const auto& [key, value] : meta.items()) event[key] = value;
        dispatcher.deliverToPage(event);
    };
}

// No object means no headers. The first value that is not text fails the whole request, before
// anything is sent.
std::expected<HttpHeaders, CallError> headersOf(const std::optional<Json>& object) {
    HttpHeaders headers;
    if (!object) return headers;
    for (const auto& [name, value] : object->items()) {
        if (!value.is_string()) return failCall("DOWNLOAD_TO_PATH: header " + name + " must be a text");
        headers.emplace_back(name, value.get<std::string>());
    }
    return headers;
}

// `destination`'s folder, made, and a scratch name beside it: the body goes there and replaces
// the target only when whole, so a failed or killed download leaves the old file, never a part of
// the new one.
std::expected<ScratchPath, CallError> prepareDestination(LocalStorageService& storage,
                                                         const fs::path& destination) {
    // A bare file name has no parent path and skips the creation, leaving the error code clear. A
    // folder that already exists is no error either.
    std::error_code ec;
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    if (ec) return failCall(fileSystemError("Creation failed", destination.parent_path(), ec));
    auto scratch = storage.scratch().reserve(destination);
    if (!scratch) return failCall(std::move(scratch.error().text));
    return std::move(*scratch);
}

struct DownloadFile {
    std::optional<std::string> url, path;
    static constexpr Check check = Check::strict;
    static constexpr std::string_view missing = "Missing url or path";
    static constexpr auto fields() {
        return std::tuple{decode::text("url", &DownloadFile::url).required(missing),
                          decode::text("path", &DownloadFile::path).required(missing)};
    }
};

// A lesson's file may be as large as a video: it is streamed to disk, never held in memory.
Answer downloadFile(const ActionServices& services, const ActionCall&, DownloadFile request) {
    const auto destination = services.storage->downloadedFileForWriting(*request.path);
    if (!destination) co_return failCall(std::string(destination.error().text));
    auto scratch = prepareDestination(*services.storage, *destination);
    if (!scratch) co_return std::unexpected(scratch.error());
    const auto response =
        co_await services.pageHttp->download(*request.url, scratch->path(), {}, below400, {});
    if (!response) co_return failCall(std::string(response.error().message));
    std::error_code ec;
    if (fs::file_size(scratch->path(), ec) == 0) co_return failureResult("Empty response");
    if (auto moved = scratch->commitTo(*destination))
        co_return failCall(fileSystemError("Cannot write file", *destination, moved));
    co_return downloadedAnswer(services, *request.path);
}

struct SaveBase64File {
    const std::string* base64 = nullptr;  // read where it lies: it may be the size of a whole file
    std::optional<std::string> path;
    static constexpr Check check = Check::strict;
    static constexpr std::string_view missing = "Missing base64 or path";
    static constexpr auto fields() {
        return std::tuple{decode::textIn("base64", &SaveBase64File::base64).required(missing),
                          decode::text("path", &SaveBase64File::path).required(missing)};
    }
};

Answer saveBase64File(const ActionServices& services, const ActionCall&, SaveBase64File request) {
    const auto bytes = decodeBase64(*request.base64);
    if (!bytes) co_return std::unexpected(bytes.error());
    co_return storeDownloaded(services, *request.path, *bytes);
}

struct DeleteFile {
    std::optional<std::string> path;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::text("path", &DeleteFile::path).required("Missing path")};
    }
};

Answer deleteFile(const ActionServices& services, const ActionCall&, DeleteFile request) {
    auto deleted = services.storage->deleteDownloadedFile(*request.path);
    if (!deleted) co_return failCall(std::move(deleted.error().text));
    Json result = Json::object();
    result["success"] = *deleted;
    co_return result;
}

struct SaveFileToDownloads {
    std::optional<std::string> filename, url, base64;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::text("filename", &SaveFileToDownloads::filename),
                          decode::text("url", &SaveFileToDownloads::url),
                          decode::text("base64", &SaveFileToDownloads::base64)};
    }
};

Answer saveFileToDownloads(const ActionServices& services, const ActionCall&, SaveFileToDownloads request) {
    const auto& [filename, url, base64] = request;
    if (!filename || (!url && !base64)) co_return failureResult("Missing filename, and either url or base64");
    std::expected<std::string, CallError> bytes;
    if (url) {
        bytes = bodyOf(co_await services.pageHttp->get(*url));
        if (bytes && bytes->empty()) co_return failureResult("Empty response from URL");
    } else {
        bytes = decodeBase64(*base64);
    }
    if (!bytes) co_return std::unexpected(bytes.error());
    // The name goes to the dialog as data, never through a script.
    protocol::ChooseSavePath ask{"Save PDF", *filename};
    const auto chosen = co_await services.host->ask(std::move(ask));
    std::string target;
    if (chosen && chosen->is_string()) target = chosen->get<std::string>();
    if (trimmed(target).empty()) co_return failureResult("Cancelled");
    if (auto ec = writeFileAtomically(target, *bytes))
        co_return failCall(fileSystemError("Cannot write file", target, ec));
    Json result = successResult();
    result["path"] = target;
    co_return result;
}

Answer appSupportDir(const ActionServices& services, const ActionCall&) {
    Json result = successResult();
    result["path"] = services.storage->root().string();
    co_return result;
}

constexpr std::string_view relativeDestinationText = "\"destPath\" must be an absolute path";

struct DownloadToPath {
    std::optional<std::string> url, destPath;
    std::optional<Json> headers;
    std::optional<std::string> progressAction;
    std::optional<Json> progressMeta;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        using R = DownloadToPath;
        return std::tuple{
            decode::text("url", &R::url).requiredNonEmpty("Missing \"url\" in payload"),
            decode::text("destPath", &R::destPath).requiredNonEmpty("Missing \"destPath\" in payload"),
            decode::answerMissing<R>(),
            decode::object("headers", &R::headers),
            decode::text("progressAction", &R::progressAction),
            decode::object("progressMeta", &R::progressMeta)};
    }
};

Answer downloadToPath(const ActionServices& services, const ActionCall& call, DownloadToPath request) {
    const auto headers = headersOf(request.headers);
    if (!headers) co_return std::unexpected(headers.error());
    const fs::path destination = *request.destPath;
    // A relative path would land in whatever folder the client was started from.
    if (!destination.is_absolute()) co_return failCall(std::string(relativeDestinationText));
    if (services.storage->reachesBundleTrust(destination))
        co_return failCall(std::string(LocalStorageService::bundleTrustRefusal) + destination.string());
    auto scratch = prepareDestination(*services.storage, destination);
    if (!scratch) co_return std::unexpected(scratch.error());
    ProgressCallback progress;
    if (request.progressAction)
        progress = progressEvents(services, call, *request.progressAction,
                                  request.progressMeta.value_or(Json::object()));
    auto response =
        co_await services.pageHttp->download(*request.url, scratch->path(), *headers, below400, progress);
    if (!response) co_return failCall(std::move(response.error().message));
    if (auto moved = scratch->commitTo(destination))
        co_return failCall(fileSystemError("Cannot rename file", destination, moved));
    Json result = successResult();
    result["filePath"] = *request.destPath;
    result["size"] = fs::file_size(destination);
    co_return result;
}

}  // namespace

std::span<const ActionRow> fileRows() {
    static constexpr ActionRow rows[] = {
        {"DOWNLOAD_FILE", ActionInput::message, decoded<downloadFile>, Failures::answer},
        {"SAVE_BASE64_FILE", ActionInput::message, decoded<saveBase64File>, Failures::answer},
        {"DELETE_FILE", ActionInput::message, decoded<deleteFile>, Failures::answer},
        {"SAVE_FILE_TO_DOWNLOADS", ActionInput::message, decoded<saveFileToDownloads>, Failures::answer},
        {"GET_APP_SUPPORT_DIR", ActionInput::none, appSupportDir, Failures::reject},
        {"DOWNLOAD_TO_PATH", ActionInput::message, decoded<downloadToPath>, Failures::answer},
    };
    return rows;
}

}  // namespace velquin::actions
