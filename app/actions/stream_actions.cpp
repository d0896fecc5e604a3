#include "actions/detail/handlers.hpp"
#include "bridge/payload.hpp"
#include "core/atomic_file.hpp"
#include "core/base64.hpp"
#include "core/percent_encoding.hpp"
#include "crypto/stream_session.hpp"
#include "http/http_client.hpp"
#include "storage/local_storage_service.hpp"
#include "storage/path_rules.hpp"

namespace velquin::actions {

namespace fs = std::filesystem;

namespace {

Json dataResult(const std::string& bytes) {
    Json result = successResult();
    result["data"] = base64Encode(bytes);
    return result;
}

// Decrypts with the session as it is now: it may have been disposed while we waited.
std::string decryptWith(const StreamSessionStore& sessions, const std::string& id, std::string data,
                        std::string_view segmentName, bool bySegment) {
    const StreamSession* session = sessions.find(id);
    if (session == nullptr) throw std::runtime_error("No active stream session for streamId: " + id);
    CtrDecryptor decryptor(session->key,
                           bySegment ? segmentIv(session->iv, segmentName) : counterBlockOf(session->iv));
    decryptor.apply(data.data(), data.size());
    return data;
}

// The percent-decoded path segments of a URL (nothing after "?" or "#").
std::vector<std::string> urlPathSegments(std::string_view url) {
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    std::vector<std::string> segments;
    for (auto raw : splitSegments(path)) {
        if (!raw.empty()) segments.push_back(percentDecode(raw, true));
    }
    return segments;
}

bool isLoopbackUrl(std::string_view url) {
    for (std::string_view prefix :
         {"http://localhost", "https://localhost", "http://127.0.0.1", "https://127.0.0.1"})
        if (url.starts_with(prefix)) return true;
    return false;
}

std::string joinRest(const std::vector<std::string>& segments) {
    std::string out;
    for (std::size_t i = 1; i < segments.size(); ++i) out += (i > 1 ? "/" : "") + segments[i];
    return out;
}

// The file a loopback URL serves from disk, when it names one the server serves from a folder.
std::optional<fs::path> loopbackFile(const LocalStorageService& storage, std::string_view url) {
    const auto segments = urlPathSegments(url);
    if (segments.empty()) return std::nullopt;
    if (segments[0] == directoryOf(StorageNamespace::downloadedFiles))
        return storage.namespaceFilePath(StorageNamespace::downloadedFiles, joinRest(segments));
    if (segments[0] == "__custom") return fs::path("/") / joinRest(segments);
    return std::nullopt;
}

}  // namespace

Answer initStream(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto assetId = textOf(payload, "assetId", call.action, Check::strict);
    const auto keyHex = textOf(payload, "keyHex", call.action, Check::strict);
    const auto ivHex = textOf(payload, "ivHex", call.action, Check::strict);
    if (!assetId || !keyHex || !ivHex) co_return failureResult("Missing assetId, keyHex, or ivHex");
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(services.clock->now().time_since_epoch())
            .count();
    const std::string id = *assetId + "_" + std::to_string(millis);
    services.streams->put(id, StreamSession{decodeHex(*keyHex), decodeHex(*ivHex)});
    Json result = successResult();
    result["streamId"] = id;
    result["keyHex"] = *keyHex;
    result["ivHex"] = *ivHex;
    co_return result;
}

Answer disposeStream(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto id = textOf(payload, "streamId", call.action, Check::strict);
    if (!id) co_return failureResult("Missing streamId");
    services.streams->remove(*id);
    co_return successResult();
}

Answer decryptSegment(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto id = textOf(payload, "streamId", call.action, Check::strict);
    const auto data = textOf(payload, "encryptedData", call.action, Check::strict);
    std::optional<std::int64_t> index;
    if (auto it = payload.find("segmentIndex"); it != payload.end() && !it->is_null()) {
        if (!it->is_number_integer())
            throw BridgeCallError("DECRYPT_SEGMENT: \"segmentIndex\" must be an integer, not " +
                                  describeJsonType(*it));
        index = it->get<std::int64_t>();
    }
    if (!id || !data) co_return failureResult("Missing streamId or encryptedData");
    if (services.streams->find(*id) == nullptr) co_return failureResult("Stream session not found: " + *id);
    auto bytes = base64Decode(*data);
    if (!bytes) throw std::invalid_argument("FormatException: Invalid base64 text");
    const bool bySegment = index && *index >= 0;
    const std::string name = bySegment ? "___" + std::to_string(*index) + ".ts" : std::string();
    co_return dataResult(decryptWith(*services.streams, *id, std::move(*bytes), name, bySegment));
}

Answer fetchDecryptedSegment(const ActionServices& services, const ActionCall& call) {
    const Json payload = payloadObject(call, call.action, Check::strict);
    const auto id = textOf(payload, "streamId", call.action, Check::strict);
    const auto url = textOf(payload, "url", call.action, Check::strict);
    if (!id || !url) co_return failureResult("Missing streamId or url");
    if (services.streams->find(*id) == nullptr) co_return failureResult("Stream session not found: " + *id);
    std::optional<std::string> cipher;
    if (isLoopbackUrl(*url)) {
        const auto local = loopbackFile(*services.storage, *url);
        if (local) {
            std::error_code ec;
            if (!fs::is_regular_file(*local, ec)) co_return failureResult("Local file not found: " + *url);
            cipher.emplace();
            if (auto readError = readWholeFile(*local, *cipher))
                throw std::runtime_error(fileSystemError("Cannot open file", *local, readError));
        }
    }
    if (!cipher) {
        auto response = co_await services.pageHttp->get(*url);
        if (!response) throw std::runtime_error(response.error().message);
        if (response->body.empty() && !isLoopbackUrl(*url))
            co_return failureResult("Empty response from CDN");
        cipher = std::move(response->body);
    }
    co_return dataResult(decryptWith(*services.streams, *id, std::move(*cipher), *url, true));
}

}  // namespace velquin::actions
