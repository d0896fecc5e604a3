/*
 * Answers page requests that fetch, decode, store and delete files. The file handlers read their
 * fields from the payload, obtain bytes over HTTP or from base64, and hand them to the download
 * storage, to a path chosen in the host's dialog or to a path named by the page. Plain refusals
 * are returned as failure answers, while deeper errors are thrown and become logged failure
 * answers in the protect wrapper. The download to a page-named path goes through a scratch file
 * and can report progress; the other downloads hold the whole body in memory.
 */
#include <fcntl.h>
#include <unistd.h>

#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "core/atomic_file.hpp"
#include "core/host_channels.hpp"
#include "crypto/detail/base64.hpp"
#include "files/file_commands.hpp"
#include "files/progress_throttle.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Runs a handler whose failures answer {"success": false, "error": ...} after a log line;
// rejections of the call pass through.
ActionHandler protect(std::string_view action, std::function<asio::awaitable<Json>(const ActionCall&)> body) {
    // The returned lambda is itself a coroutine: its captures live in the closure, not in the
    // coroutine frame, so the registered handler must stay alive until a running call has ended.
    // The action name is copied because a string_view would not own its text.
    return [action = std::string(action),
            body = std::move(body)](const ActionCall& call) -> asio::awaitable<Json> {
        std::string failure;
        try {
            co_return co_await body(call);
        } catch (const BridgeCallError&) {
            // Handlers are tried in order, so this one stays above the std::exception one, which
            // would otherwise swallow any rejection derived from that class.
            throw;
        } catch (const std::exception& e) {
            // The text is copied because the exception may be gone once its handler is left.
            failure = e.what();
        }
        co_return loggedFailure(action, failure);
    };
}

// Base64 as pages write it: standard or URL-safe alphabet, padding optional.
std::string decodeBase64(std::string text) {
    // Maps the URL-safe alphabet to the standard one, then pads to a multiple of four. For example
    // "_-8" becomes "/+8", then "/+8=", and decodes to the two bytes FF EF.
    for (char& c : text) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    auto bytes = detail::base64Decode(text);
    // Callers run inside protect, which turns this into the failure answer.
    if (!bytes) throw std::runtime_error("FormatException: Invalid base64 text");
    return std::move(*bytes);
}

// The answer of DOWNLOAD_FILE and SAVE_BASE64_FILE once the bytes are written.
Json storedFileAnswer(const FileCommandContext& context, const std::string& path) {
    Json result = successResult();
    // Both an unset function and one that returns nullopt lead to a null "localUrl"; the file is
    // stored either way, so the answer is still a success. Calling an unset std::function would
    // throw.
    const auto url = context.downloadedFileUrl ? context.downloadedFileUrl(path) : std::nullopt;
    result["localUrl"] = url ? Json(*url) : Json();
    result["path"] = path;
    if (const auto& root = context.storage.downloadRoot()) result["downloadRoot"] = root->string();
    return result;
}

// Takes the response by value so that the body can be moved out instead of copied. A transport
// error becomes an exception for protect to report.
std::string bodyOrThrow(std::expected<HttpResponse, HttpError> response) {
    if (!response) throw std::runtime_error(response.error().message);
    return std::move(response->body);
}

}  // namespace

// Each handler that needs the context captures a copy of it. The copy still refers to the caller's
// storage, host and clock, so the struct itself may go away but those objects may not.
void registerFileActions(ActionRegistry& registry, const FileCommandContext& context) {
    registry.set(BridgeActionFromSdk::downloadFile,
                 protect("DOWNLOAD_FILE", [context](const ActionCall& call) -> asio::awaitable<Json> {
                     const Json payload = payloadObject(call, "DOWNLOAD_FILE", Check::strict);
                     const auto url = textOf(payload, "url", "DOWNLOAD_FILE", Check::strict);
                     const auto path = textOf(payload, "path", "DOWNLOAD_FILE", Check::strict);
                     if (!url || !path) co_return failureResult("Missing url or path");
                     const std::string bytes = bodyOrThrow(co_await call.dispatcher.http().get(*url));
                     // Checked before the write, so an empty reply leaves a file already stored
                     // under this path as it was.
                     if (bytes.empty()) co_return failureResult("Empty response");
                     auto written = context.storage.writeDownloadedFile(*path, bytes);
                     if (!written) throw std::runtime_error(written.error());
                     co_return storedFileAnswer(context, *path);
                 }));

    registry.set(BridgeActionFromSdk::saveBase64File,
                 protect("SAVE_BASE64_FILE", [context](const ActionCall& call) -> asio::awaitable<Json> {
                     const Json payload = payloadObject(call, "SAVE_BASE64_FILE", Check::strict);
                     const auto base64 = textOf(payload, "base64", "SAVE_BASE64_FILE", Check::strict);
                     const auto path = textOf(payload, "path", "SAVE_BASE64_FILE", Check::strict);
                     if (!base64 || !path) co_return failureResult("Missing base64 or path");
                     // An argument that fails to decode throws before the storage is called, so
                     // bad base64 changes nothing on disk.
                     auto written = context.storage.writeDownloadedFile(*path, decodeBase64(*base64));
                     if (!written) throw std::runtime_error(written.error());
                     co_return storedFileAnswer(context, *path);
                 }));

    registry.set(BridgeActionFromSdk::deleteFile,
                 protect("DELETE_FILE", [context](const ActionCall& call) -> asio::awaitable<Json> {
                     const Json payload = payloadObject(call, "DELETE_FILE", Check::strict);
                     const auto path = textOf(payload, "path", "DELETE_FILE", Check::strict);
                     if (!path) co_return failureResult("Missing path");
                     auto deleted = context.storage.deleteDownloadedFile(*path);
                     if (!deleted) throw std::runtime_error(deleted.error());
                     Json result = Json::object();
                     // "success" carries the storage's own boolean. A false here comes without an
                     // error text, unlike a deletion that failed and was thrown above.
                     result["success"] = *deleted;
                     co_return result;
                 }));

    registry.set(
        BridgeActionFromSdk::saveFileToDownloads,
        protect("SAVE_FILE_TO_DOWNLOADS", [context](const ActionCall& call) -> asio::awaitable<Json> {
            constexpr std::string_view action = "SAVE_FILE_TO_DOWNLOADS";
            const Json payload = payloadObject(call, action, Check::strict);
            const auto filename = textOf(payload, "filename", action, Check::strict);
            const auto url = textOf(payload, "url", action, Check::strict);
            const auto base64 = textOf(payload, "base64", action, Check::strict);
            // Either source will do. When both are given the URL wins and the base64 text is not
            // looked at.
            if (!filename || (!url && !base64))
                co_return failureResult("Missing filename, and either url or base64");
            // The bytes are obtained before the dialog opens, so the user is not asked for a place
            // when the download or the decoding has failed.
            std::string bytes;
            if (url) {
                bytes = bodyOrThrow(co_await call.dispatcher.http().get(*url));
                if (bytes.empty()) co_return failureResult("Empty response from URL");
            } else {
                bytes = decodeBase64(*base64);
            }
            // The name goes to the dialog as data, never through a script.
            Json args = Json::object();
            args["title"] = "Save PDF";
            args["suggestedName"] = *filename;
            const MethodResult chosen =
                co_await context.host.call(std::string(saveDialogChannel), "chooseSavePath", args);
            // Stays empty unless the host answered successfully with a text. A null answer, a
            // failed call and a path of blanks therefore all end as "Cancelled" below.
            std::string target;
            if (chosen.kind == MethodResult::Kind::success && chosen.value.is_string())
                target = chosen.value.get<std::string>();
            if (target.find_first_not_of(" \t\r\n") == std::string::npos)
                co_return failureResult("Cancelled");
            // Written straight to the chosen path and not through the storage, because the user
            // may pick a place outside the download folder.
            if (auto ec = writeFileAtomically(target, bytes))
                throw std::runtime_error(fileSystemError("Cannot write file", target, ec));
            Json result = successResult();
            result["path"] = target;
            co_return result;
        }));

    registry.set(BridgeActionFromSdk::getAppSupportDir,
                 [context](const ActionCall&) -> asio::awaitable<Json> {
                     Json result = successResult();
                     // The same root that DELETE_PATH in path_actions.cpp confines its deletions
                     // to.
                     result["path"] = context.storage.root().string();
                     co_return result;
                 });

    registry.set(
        BridgeActionFromSdk::downloadToPath,
        protect("DOWNLOAD_TO_PATH", [context](const ActionCall& call) -> asio::awaitable<Json> {
            constexpr std::string_view action = "DOWNLOAD_TO_PATH";
            const Json payload = payloadObject(call, action, Check::lenient);
            const auto url = textOf(payload, "url", action, Check::lenient);
            const auto destPath = textOf(payload, "destPath", action, Check::lenient);
            // An empty text counts as missing here, whereas the actions above test only whether
            // the field is there.
            if (!url || url->empty()) co_return failureResult("Missing \"url\" in payload");
            if (!destPath || destPath->empty()) co_return failureResult("Missing \"destPath\" in payload");
            const auto headerObject = objectOf(payload, "headers", action, Check::lenient);
            const auto progressAction = textOf(payload, "progressAction", action, Check::lenient);
            const auto progressMeta = objectOf(payload, "progressMeta", action, Check::lenient);
            HttpHeaders headers;
            if (headerObject)
                for (const auto& [name, value] : headerObject->items()) {
                    // Header values are not converted: a number such as 1 is refused, and the
                    // request is not sent.
                    if (!value.is_string())
                        throw PayloadError("DOWNLOAD_TO_PATH: header " + name + " must be a text");
                    headers.emplace_back(name, value.get<std::string>());
                }

            const fs::path destination = *destPath;
            std::error_code ec;
            // A bare file name has no parent to create, and ec then stays clear. The folder has to
            // exist before the reservation below, since the scratch file lies beside the target.
            if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
            if (ec)
                throw std::runtime_error(fileSystemError("Creation failed", destination.parent_path(), ec));
            // The body goes to a temporary name beside the target and replaces it only when whole:
            // a failed or killed download leaves the old file, never a part of the new one.
            auto scratch = context.storage.scratch().reserve(destination);
            if (!scratch) throw std::runtime_error(scratch.error());

            // Left empty when the page named no progress action; the download then gets an empty
            // callback.
            ProgressCallback progress;
            if (progressAction) {
                // Shared because std::function needs copyable captures and may itself be copied:
                // each copy must count against the same spacing and the same completion flag.
                auto throttle = std::make_shared<ProgressThrottle>(context.clock);
                // Captured by reference below, so the dispatcher must outlive the download.
                BridgeDispatcher& dispatcher = call.dispatcher;
                progress = [throttle, &dispatcher, action = *progressAction,
                            meta = progressMeta.value_or(Json::object())](std::int64_t received,
                                                                          std::int64_t total) {
                    if (!throttle->shouldSend(received, total)) return;
                    // 50 of 200 bytes gives a progress of 0.25, and 250 of 200 stays at 1.0. A
                    // total below 1 gives 0.0, which also keeps the division away from zero.
                    Json event = Json::object();
                    event["action"] = action;
                    event["received"] = received;
                    event["total"] = total;
                    // A server that sends more than it announced must not show more than all.
                    event["progress"] =
                        total >= 1 ? std::min(1.0, static_cast<double>(received) / total) : 0.0;
                    // Merged last, so a key of the page's own, even "received" or "action",
                    // replaces the value set above.
                    for (const auto& [key, value] : meta.items()) event[key] = value;
                    dispatcher.deliverToPage(event);
                };
            }
            auto response =
                co_await call.dispatcher.http().download(*url, scratch->path(), headers, below400, progress);
            if (!response) throw std::runtime_error(response.error().message);
            // Reached only after a download without error; until this step the destination has not
            // been touched.
            if (auto moved = scratch->commitTo(destination))
                throw std::runtime_error(fileSystemError("Cannot rename file", destination, moved));
            Json result = successResult();
            result["filePath"] = *destPath;
            // Read from the finished file, so it must follow the commit. It is the size on disk,
            // not the length the server announced.
            result["size"] = fs::file_size(destination);
            co_return result;
        }));
}

}  // namespace velquin
