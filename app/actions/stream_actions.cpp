#include "actions/detail/action_row.hpp"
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

// The session's decryptor of a segment or a whole stream.
std::expected<CtrDecryptor, CryptoError> decryptorFor(const StreamSession& session,
                                                      std::string_view segmentName, bool bySegment) {
    const auto counter = bySegment ? segmentIv(session.iv, segmentName) : counterBlockOf(session.iv);
    if (!counter) return std::unexpected(counter.error());
    return CtrDecryptor::create(session.key, *counter);
}

// Decrypts with the session as it is now: it may have been disposed while we waited.
std::expected<std::string, CallError> decryptWith(const StreamSessionStore& sessions, const std::string& id,
                                                  std::string data, std::string_view segmentName,
                                                  bool bySegment) {
    const StreamSession* session = sessions.find(id);
    if (session == nullptr) return failCall("No active stream session for streamId: " + id);
    auto decryptor = decryptorFor(*session, segmentName, bySegment);
    if (!decryptor) return failCall(std::move(decryptor.error().text));
    if (auto applied = decryptor->apply(data.data(), data.size()); !applied)
        return failCall(std::move(applied.error().text));
    return data;
}

// The percent-decoded path segments of a URL (nothing after "?" or "#").
std::expected<std::vector<std::string>, CallError> urlPathSegments(std::string_view url) {
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    std::vector<std::string> segments;
    for (auto raw : splitSegments(path)) {
        if (raw.empty()) continue;
        auto segment = strictPercentDecode(raw);
        if (!segment) return failCall(std::string(illegalPercentEncoding));
        segments.push_back(std::move(*segment));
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
std::expected<std::optional<fs::path>, CallError> loopbackFile(const LocalStorageService& storage,
                                                               std::string_view url) {
    const auto read = urlPathSegments(url);
    if (!read) return std::unexpected(read.error());
    const auto& segments = *read;
    if (segments.empty()) return std::nullopt;
    if (segments[0] == directoryOf(StorageNamespace::downloadedFiles))
        return storage.namespaceFilePath(StorageNamespace::downloadedFiles, joinRest(segments));
    if (segments[0] == "__custom") return fs::path("/") / joinRest(segments);
    return std::nullopt;
}

// INIT_STREAM's payload.
struct InitStream {
    std::optional<std::string> assetId, keyHex, ivHex;
    static constexpr Check check = Check::strict;
    static constexpr std::string_view missing = "Missing assetId, keyHex, or ivHex";
    static constexpr auto fields() {
        return std::tuple{decode::text("assetId", &InitStream::assetId).required(missing),
                          decode::text("keyHex", &InitStream::keyHex).required(missing),
                          decode::text("ivHex", &InitStream::ivHex).required(missing)};
    }
};

Answer initStream(const ActionServices& services, const ActionCall&, InitStream request) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(services.clock->now().time_since_epoch())
            .count();
    const std::string id = *request.assetId + "_" + std::to_string(millis);
    auto key = decodeHex(*request.keyHex);
    if (!key) co_return failCall(std::move(key.error().text));
    auto iv = decodeHex(*request.ivHex);
    if (!iv) co_return failCall(std::move(iv.error().text));
    services.streams->put(id, StreamSession{std::move(*key), std::move(*iv)});
    Json result = successResult();
    result["streamId"] = id;
    result["keyHex"] = *request.keyHex;
    result["ivHex"] = *request.ivHex;
    co_return result;
}

struct DisposeStream {
    std::optional<std::string> streamId;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::text("streamId", &DisposeStream::streamId).required("Missing streamId")};
    }
};

Answer disposeStream(const ActionServices& services, const ActionCall&, DisposeStream request) {
    services.streams->remove(*request.streamId);
    co_return successResult();
}

struct DecryptSegment {
    std::optional<std::string> streamId;
    const std::string* encryptedData = nullptr;  // read where it lies
    std::optional<std::int64_t> segmentIndex;
    static constexpr Check check = Check::strict;
    static constexpr std::string_view missing = "Missing streamId or encryptedData";
    static constexpr auto fields() {
        return std::tuple{decode::text("streamId", &DecryptSegment::streamId).required(missing),
                          decode::textIn("encryptedData", &DecryptSegment::encryptedData).required(missing),
                          decode::integer("segmentIndex", &DecryptSegment::segmentIndex)};
    }
};

Answer decryptSegment(const ActionServices& services, const ActionCall&, DecryptSegment request) {
    const std::string& id = *request.streamId;
    if (services.streams->find(id) == nullptr) co_return failureResult("Stream session not found: " + id);
    auto bytes = base64Decode(*request.encryptedData);
    if (!bytes) co_return failCall("FormatException: Invalid base64 text");
    const auto& index = request.segmentIndex;
    const bool bySegment = index && *index >= 0;
    const std::string name = bySegment ? "___" + std::to_string(*index) + ".ts" : std::string();
    const auto plain = decryptWith(*services.streams, id, std::move(*bytes), name, bySegment);
    if (!plain) co_return std::unexpected(plain.error());
    co_return dataResult(*plain);
}

struct FetchDecryptedSegment {
    std::optional<std::string> streamId, url;
    static constexpr Check check = Check::strict;
    static constexpr std::string_view missing = "Missing streamId or url";
    static constexpr auto fields() {
        return std::tuple{decode::text("streamId", &FetchDecryptedSegment::streamId).required(missing),
                          decode::text("url", &FetchDecryptedSegment::url).required(missing)};
    }
};

Answer fetchDecryptedSegment(const ActionServices& services, const ActionCall&,
                             FetchDecryptedSegment request) {
    const std::string &id = *request.streamId, &url = *request.url;
    if (services.streams->find(id) == nullptr) co_return failureResult("Stream session not found: " + id);
    std::optional<std::string> cipher;
    if (isLoopbackUrl(url)) {
        const auto local = loopbackFile(*services.storage, url);
        if (!local) co_return std::unexpected(local.error());
        if (*local) {
            std::error_code ec;
            if (!fs::is_regular_file(**local, ec)) co_return failureResult("Local file not found: " + url);
            auto bytes = readWholeFile(**local);
            if (!bytes) co_return failCall(fileSystemError("Cannot open file", **local, bytes.error()));
            cipher = std::move(*bytes);
        }
    }
    if (!cipher) {
        auto response = co_await services.pageHttp->get(url);
        if (!response) co_return failCall(std::move(response.error().message));
        if (response->body.empty() && !isLoopbackUrl(url)) co_return failureResult("Empty response from CDN");
        cipher = std::move(response->body);
    }
    const auto plain = decryptWith(*services.streams, id, std::move(*cipher), url, true);
    if (!plain) co_return std::unexpected(plain.error());
    co_return dataResult(*plain);
}

}  // namespace

std::span<const ActionRow> streamRows() {
    static constexpr ActionRow rows[] = {
        {"INIT_STREAM", ActionInput::message, decoded<initStream>, Failures::answer},
        {"DISPOSE_STREAM", ActionInput::message, decoded<disposeStream>, Failures::reject},
        {"DECRYPT_SEGMENT", ActionInput::message, decoded<decryptSegment>, Failures::answer},
        {"FETCH_DECRYPTED_SEGMENT", ActionInput::message, decoded<fetchDecryptedSegment>, Failures::answer},
    };
    return rows;
}

}  // namespace velquin::actions
