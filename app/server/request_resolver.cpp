#include "server/request_resolver.hpp"

#include <algorithm>
#include <vector>

#include "core/percent_encoding.hpp"
#include "files/path_confinement.hpp"
#include "storage/local_storage_service.hpp"
#include "storage/path_rules.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

enum class Root { sdkAssets, anyFile, downloads, storageNamespace };

struct FileRoute {
    std::string_view prefix;  // empty: "/<the namespace's directory>/"
    std::string_view notFound;
    Root root;
    StorageNamespace ns = StorageNamespace::global;
};

constexpr FileRoute fileRoutes[] = {
    {"/sdk/", "SDK Asset Not Found", Root::sdkAssets},
    {"/__custom/", "File Not Found", Root::anyFile},
    {{}, "File Not Found", Root::downloads, StorageNamespace::downloadedFiles},
    {{}, "File Not Found", Root::storageNamespace, StorageNamespace::staticSdkAssets},
    {{}, "File Not Found", Root::storageNamespace, StorageNamespace::projects},
    {{}, "File Not Found", Root::storageNamespace, StorageNamespace::global},
};

std::string prefixOf(const FileRoute& route) {
    if (!route.prefix.empty()) return std::string(route.prefix);
    return "/" + std::string(directoryOf(route.ns)) + "/";
}

// The non-empty segments of a relative path.
std::vector<std::string> segmentsOf(std::string_view relative) {
    std::vector<std::string> segments;
    for (auto segment : splitSegments(relative))
        if (!segment.empty()) segments.emplace_back(segment);
    return segments;
}

std::unexpected<ServerError> requestError(std::string_view text) {
    return std::unexpected(ServerError{ServerError::Kind::request, std::string(text)});
}

std::string joinedText(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& segment : segments) out += (out.empty() ? "" : "/") + segment;
    return out;
}

fs::path joined(fs::path base, const std::vector<std::string>& segments) {
    for (const auto& segment : segments) base /= segment;
    return base;
}

// The one confinement rule: no ".." segment, and the file lies below one of the roots.
bool confinedTo(const std::vector<fs::path>& roots, const std::vector<std::string>& segments,
                const fs::path& file) {
    if (std::find(segments.begin(), segments.end(), "..") != segments.end()) return false;
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return isSameOrInside(root, file); });
}

}  // namespace

std::expected<ResolvedRequest, ServerError> RequestResolver::resolve(std::string_view path) const {
    using Kind = ResolvedRequest::Kind;
    for (const FileRoute& route : fileRoutes) {
        const std::string prefix = prefixOf(route);
        if (!path.starts_with(prefix)) continue;
        if (!storage_.initialised()) return requestError(LocalStorageService::notInitialisedError);
        // Decoded before splitting, so that no segment holds a "/".
        const auto decoded = strictPercentDecode(path.substr(prefix.size()));
        if (!decoded) return requestError(illegalPercentEncoding);
        const auto segments = segmentsOf(*decoded);
        ResolvedRequest resolved{Kind::file, {}, false, route.notFound, std::nullopt};
        std::vector<fs::path> roots;
        switch (route.root) {
            case Root::sdkAssets:
                roots = {storage_.namespaceDir(StorageNamespace::staticSdkAssets)};
                resolved.file = joined(roots[0], segments);
                resolved.extraHeader = {"cache-control", "public, max-age=86400"};
                break;
            case Root::anyFile:
                // Any file this user can read: the route's purpose.
                resolved.file = joined("/", segments);
                resolved.confined = true;
                return resolved;
            case Root::downloads:
                roots = storage_.downloadFolders();
                resolved.file = storage_.downloadedFileForReading(joinedText(segments));
                break;
            case Root::storageNamespace:
                roots = {storage_.namespaceDir(route.ns)};
                resolved.file = storage_.namespaceFilePath(route.ns, joinedText(segments));
                break;
        }
        resolved.confined = confinedTo(roots, segments, resolved.file);
        return resolved;
    }
    if (path == "/decrypt-audio") {
        if (!storage_.initialised()) return requestError(LocalStorageService::notInitialisedError);
        ResolvedRequest resolved;
        resolved.kind = Kind::decryptAudio;
        return resolved;
    }
    if (path == "/health") {
        ResolvedRequest resolved;
        resolved.kind = Kind::health;
        return resolved;
    }
    return ResolvedRequest{};
}

std::optional<fs::path> RequestResolver::downloadedFile(std::string_view relativePath) const {
    const auto segments = segmentsOf(relativePath);
    const fs::path file = storage_.downloadedFileForReading(joinedText(segments));
    if (!confinedTo(storage_.downloadFolders(), segments, file)) return std::nullopt;
    return file;
}

}  // namespace velquin
