#include <fcntl.h>
#include <unistd.h>

#include <variant>

#include "actions/detail/handlers.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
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
    constexpr size_t step = 64 * 1024;  // whole groups of four characters
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::string slice;
    for (size_t at = 0; at < text.size(); at += step) {
        slice.assign(text.substr(at, step));
        const bool last = at + step >= text.size();
        // Padding belongs at the very end of the text only.
        if (!last && slice.find('=') != std::string::npos)
            return failCall("FormatException: Invalid base64 text");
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

// The answer of DOWNLOAD_FILE and SAVE_BASE64_FILE once the bytes are written.
Json storedFileAnswer(const ActionServices& services, const std::string& path) {
    Json result = successResult();
    const auto url = services.downloadedFileUrl ? services.downloadedFileUrl(path) : std::nullopt;
    result["localUrl"] = url ? Json(*url) : Json();
    result["path"] = path;
    if (const auto& root = services.storage->downloadRoot()) result["downloadRoot"] = root->string();
    return result;
}

std::expected<std::string, CallError> bodyOf(std::expected<HttpResponse, HttpError> response) {
    if (!response) return failCall(std::move(response.error().message));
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
    std::error_code ec;
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    if (ec) return failCall(fileSystemError("Creation failed", destination.parent_path(), ec));
    auto scratch = storage.scratch().reserve(destination);
    if (!scratch) return failCall(std::move(scratch.error().text));
    return std::move(*scratch);
}

// DOWNLOAD_TO_PATH's payload.
struct DownloadRequest {
    std::string url;
    std::string destPath;
    HttpHeaders headers;
    std::optional<std::string> progressAction;
    std::optional<Json> progressMeta;
};

// The request, or the failure map of a missing key (an answer, not an error).
std::expected<std::variant<DownloadRequest, Json>, CallError> readDownloadRequest(const ActionCall& call) {
    const std::string_view action = call.action;
    const auto payload = payloadObject(call, action, Check::lenient);
    if (!payload) return std::unexpected(payload.error());
    const auto keys = textsOf(*payload, {"url", "destPath"}, action, Check::lenient);
    if (!keys) return std::unexpected(keys.error());
    const auto& [url, destPath] = *keys;
    if (!url || url->empty()) return failureResult("Missing \"url\" in payload");
    if (!destPath || destPath->empty()) return failureResult("Missing \"destPath\" in payload");
    const auto headerObject = objectOf(*payload, "headers", action, Check::lenient);
    if (!headerObject) return std::unexpected(headerObject.error());
    const auto progressAction = textOf(*payload, "progressAction", action, Check::lenient);
    if (!progressAction) return std::unexpected(progressAction.error());
    const auto progressMeta = objectOf(*payload, "progressMeta", action, Check::lenient);
    if (!progressMeta) return std::unexpected(progressMeta.error());
    auto headers = headersOf(*headerObject);
    if (!headers) return std::unexpected(headers.error());
    return DownloadRequest{*url, *destPath, std::move(*headers), *progressAction, *progressMeta};
}

}  // namespace

Answer downloadFile(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, call.action, Check::strict);
    if (!payload) co_return std::unexpected(payload.error());
    const auto keys = textsOf(*payload, {"url", "path"}, call.action, Check::strict);
    if (!keys) co_return std::unexpected(keys.error());
    const auto& [url, path] = *keys;
    if (!url || !path) co_return failureResult("Missing url or path");
    const auto bytes = bodyOf(co_await services.pageHttp->get(*url));
    if (!bytes) co_return std::unexpected(bytes.error());
    if (bytes->empty()) co_return failureResult("Empty response");
    auto written = services.storage->writeDownloadedFile(*path, *bytes);
    if (!written) co_return failCall(std::move(written.error().text));
    co_return storedFileAnswer(services, *path);
}

Answer saveBase64File(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, call.action, Check::strict);
    if (!payload) co_return std::unexpected(payload.error());
    // The base64 text is read where it lies: it may be the size of a whole file.
    const auto base64 = textIn(*payload, "base64", call.action, Check::strict);
    if (!base64) co_return std::unexpected(base64.error());
    const auto path = textOf(*payload, "path", call.action, Check::strict);
    if (!path) co_return std::unexpected(path.error());
    if (*base64 == nullptr || !*path) co_return failureResult("Missing base64 or path");
    const auto bytes = decodeBase64(**base64);
    if (!bytes) co_return std::unexpected(bytes.error());
    auto written = services.storage->writeDownloadedFile(**path, *bytes);
    if (!written) co_return failCall(std::move(written.error().text));
    co_return storedFileAnswer(services, **path);
}

Answer deleteFile(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, call.action, Check::strict);
    if (!payload) co_return std::unexpected(payload.error());
    const auto path = textOf(*payload, "path", call.action, Check::strict);
    if (!path) co_return std::unexpected(path.error());
    if (!*path) co_return failureResult("Missing path");
    auto deleted = services.storage->deleteDownloadedFile(**path);
    if (!deleted) co_return failCall(std::move(deleted.error().text));
    Json result = Json::object();
    result["success"] = *deleted;
    co_return result;
}

Answer saveFileToDownloads(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, call.action, Check::strict);
    if (!payload) co_return std::unexpected(payload.error());
    const auto keys = textsOf(*payload, {"filename", "url", "base64"}, call.action, Check::strict);
    if (!keys) co_return std::unexpected(keys.error());
    const auto& [filename, url, base64] = *keys;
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
    if (target.find_first_not_of(" \t\r\n") == std::string::npos) co_return failureResult("Cancelled");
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

Answer downloadToPath(const ActionServices& services, const ActionCall& call) {
    const auto read = readDownloadRequest(call);
    if (!read) co_return std::unexpected(read.error());
    if (const Json* answer = std::get_if<Json>(&*read)) co_return *answer;
    const DownloadRequest& request = std::get<DownloadRequest>(*read);

    const fs::path destination = request.destPath;
    auto scratch = prepareDestination(*services.storage, destination);
    if (!scratch) co_return std::unexpected(scratch.error());
    ProgressCallback progress;
    if (request.progressAction)
        progress = progressEvents(services, call, *request.progressAction,
                                  request.progressMeta.value_or(Json::object()));
    auto response = co_await services.pageHttp->download(request.url, scratch->path(), request.headers,
                                                         below400, progress);
    if (!response) co_return failCall(std::move(response.error().message));
    if (auto moved = scratch->commitTo(destination))
        co_return failCall(fileSystemError("Cannot rename file", destination, moved));
    Json result = successResult();
    result["filePath"] = request.destPath;
    result["size"] = fs::file_size(destination);
    co_return result;
}

}  // namespace velquin::actions
