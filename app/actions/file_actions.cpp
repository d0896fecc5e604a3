#include <fcntl.h>
#include <unistd.h>

#include "actions/detail/handlers.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "core/atomic_file.hpp"
#include "core/base64.hpp"
#include "core/host_channels.hpp"
#include "core/scratch_journal.hpp"
#include "files/progress_throttle.hpp"
#include "http/http_client.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin::actions {

namespace fs = std::filesystem;

namespace {

// Base64 as pages write it: standard or URL-safe alphabet, padding optional.
std::string decodeBase64(std::string text) {
    for (char& c : text) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    auto bytes = base64Decode(text);
    if (!bytes) throw std::runtime_error("FormatException: Invalid base64 text");
    return std::move(*bytes);
}

// The answer of DOWNLOAD_FILE and SAVE_BASE64_FILE once the bytes are written.
Json storedFileAnswer(const ActionServices& services, const std::string& path) {
    Json result = successResult();
    const auto url = services.downloadedFileUrl ? services.downloadedFileUrl(path) : std::nullopt;
    result["localUrl"] = url ? Json(*url) : Json();
    result["path"] = path;
    if (const auto& root = services.storage->downloadRoot()) result["downloadRoot"] = root->string();
    return result;
}

std::string bodyOrThrow(std::expected<HttpResponse, HttpError> response) {
    if (!response) throw std::runtime_error(response.error().message);
    return std::move(response->body);
}

// DOWNLOAD_TO_PATH's progress events for the page, at most as often as the throttle lets them.
ProgressCallback progressEvents(const ActionServices& services, const ActionCall& call,
                                const std::string& progressAction, Json meta) {
    auto throttle = std::make_shared<ProgressThrottle>(*services.clock);
    BridgeDispatcher& dispatcher = call.dispatcher;
    return [throttle, &dispatcher, action = progressAction, meta = std::move(meta)](std::int64_t received,
                                                                                    std::int64_t total) {
        if (!throttle->shouldSend(received, total)) return;
        Json event = Json::object();
        event["action"] = action;
        event["received"] = received;
        event["total"] = total;
        // A server that sends more than it announced must not show more than all.
        event["progress"] = total >= 1 ? std::min(1.0, static_cast<double>(received) / total) : 0.0;
        for (const auto& [key, value] : meta.items()) event[key] = value;
        dispatcher.deliverToPage(event);
    };
}

HttpHeaders headersOf(const std::optional<Json>& object) {
    HttpHeaders headers;
    if (!object) return headers;
    for (const auto& [name, value] : object->items()) {
        if (!value.is_string()) throw PayloadError("DOWNLOAD_TO_PATH: header " + name + " must be a text");
        headers.emplace_back(name, value.get<std::string>());
    }
    return headers;
}

// `destination`'s folder, made, and a scratch name beside it: the body goes there and replaces
// the target only when whole, so a failed or killed download leaves the old file, never a part of
// the new one.
ScratchPath prepareDestination(LocalStorageService& storage, const fs::path& destination) {
    std::error_code ec;
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    if (ec) throw std::runtime_error(fileSystemError("Creation failed", destination.parent_path(), ec));
    auto scratch = storage.scratch().reserve(destination);
    if (!scratch) throw std::runtime_error(scratch.error());
    return std::move(*scratch);
}

}  // namespace

Answer downloadFile(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto url = textOf(payload, "url", call.action, Check::strict);
    const auto path = textOf(payload, "path", call.action, Check::strict);
    if (!url || !path) co_return failureResult("Missing url or path");
    const std::string bytes = bodyOrThrow(co_await services.pageHttp->get(*url));
    if (bytes.empty()) co_return failureResult("Empty response");
    auto written = services.storage->writeDownloadedFile(*path, bytes);
    if (!written) throw std::runtime_error(written.error());
    co_return storedFileAnswer(services, *path);
}

Answer saveBase64File(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto base64 = textOf(payload, "base64", call.action, Check::strict);
    const auto path = textOf(payload, "path", call.action, Check::strict);
    if (!base64 || !path) co_return failureResult("Missing base64 or path");
    auto written = services.storage->writeDownloadedFile(*path, decodeBase64(*base64));
    if (!written) throw std::runtime_error(written.error());
    co_return storedFileAnswer(services, *path);
}

Answer deleteFile(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto path = textOf(payload, "path", call.action, Check::strict);
    if (!path) co_return failureResult("Missing path");
    auto deleted = services.storage->deleteDownloadedFile(*path);
    if (!deleted) throw std::runtime_error(deleted.error());
    Json result = Json::object();
    result["success"] = *deleted;
    co_return result;
}

Answer saveFileToDownloads(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto filename = textOf(payload, "filename", call.action, Check::strict);
    const auto url = textOf(payload, "url", call.action, Check::strict);
    const auto base64 = textOf(payload, "base64", call.action, Check::strict);
    if (!filename || (!url && !base64)) co_return failureResult("Missing filename, and either url or base64");
    std::string bytes;
    if (url) {
        bytes = bodyOrThrow(co_await services.pageHttp->get(*url));
        if (bytes.empty()) co_return failureResult("Empty response from URL");
    } else {
        bytes = decodeBase64(*base64);
    }
    // The name goes to the dialog as data, never through a script.
    Json args = Json::object();
    args["title"] = "Save PDF";
    args["suggestedName"] = *filename;
    const MethodResult chosen =
        co_await services.host->call(std::string(saveDialogChannel), "chooseSavePath", args);
    std::string target;
    if (chosen.kind == MethodResult::Kind::success && chosen.value.is_string())
        target = chosen.value.get<std::string>();
    if (target.find_first_not_of(" \t\r\n") == std::string::npos) co_return failureResult("Cancelled");
    if (auto ec = writeFileAtomically(target, bytes))
        throw std::runtime_error(fileSystemError("Cannot write file", target, ec));
    Json result = successResult();
    result["path"] = target;
    co_return result;
}

Answer appSupportDir(const ActionServices& services, const ActionCall&) {
    Json result = successResult();
    result["path"] = services.storage->root().string();
    co_return result;
}

Answer downloadToPath(const ActionServices& services, const ActionCall& call) {
    const std::string_view action = call.action;
    const Json payload = payloadObject(call, action, Check::lenient);
    const auto url = textOf(payload, "url", action, Check::lenient);
    const auto destPath = textOf(payload, "destPath", action, Check::lenient);
    if (!url || url->empty()) co_return failureResult("Missing \"url\" in payload");
    if (!destPath || destPath->empty()) co_return failureResult("Missing \"destPath\" in payload");
    const auto headerObject = objectOf(payload, "headers", action, Check::lenient);
    const auto progressAction = textOf(payload, "progressAction", action, Check::lenient);
    const auto progressMeta = objectOf(payload, "progressMeta", action, Check::lenient);
    const HttpHeaders headers = headersOf(headerObject);

    const fs::path destination = *destPath;
    ScratchPath scratch = prepareDestination(*services.storage, destination);
    ProgressCallback progress;
    if (progressAction)
        progress = progressEvents(services, call, *progressAction, progressMeta.value_or(Json::object()));
    auto response = co_await services.pageHttp->download(*url, scratch.path(), headers, below400, progress);
    if (!response) throw std::runtime_error(response.error().message);
    if (auto moved = scratch.commitTo(destination))
        throw std::runtime_error(fileSystemError("Cannot rename file", destination, moved));
    Json result = successResult();
    result["filePath"] = *destPath;
    result["size"] = fs::file_size(destination);
    co_return result;
}

}  // namespace velquin::actions
