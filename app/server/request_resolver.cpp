#include "server/request_resolver.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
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

// The length of the route's prefix when `path` starts with it, else 0; the namespace's prefix
// is "/<its directory>/".
std::size_t prefixLength(const FileRoute& route, std::string_view path) {
    if (!route.prefix.empty()) return path.starts_with(route.prefix) ? route.prefix.size() : 0;
    const std::string_view dir = directoryOf(route.ns);
    if (path.size() < dir.size() + 2 || path[0] != '/' || path.substr(1, dir.size()) != dir ||
        path[dir.size() + 1] != '/')
        return 0;
    return dir.size() + 2;
}

// "/" and the non-empty segments of a decoded path, joined with "/": the path as the system
// reads it, built in one string.
std::string absoluteFrom(std::string_view decoded) {
    std::string out;
    out.reserve(decoded.size() + 1);
    for (std::size_t start = 0; start < decoded.size();) {
        const std::size_t slash = std::min(decoded.find('/', start), decoded.size());
        if (slash > start) out.append("/").append(decoded.substr(start, slash - start));
        start = slash + 1;
    }
    if (out.empty()) out = "/";
    return out;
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

// The length of the root whose text starts `file` (so that the file is opened below it), or 0.
std::size_t rootLengthOf(const std::vector<fs::path>& roots, const fs::path& file) {
    std::size_t longest = 0;
    for (const auto& root : roots) {
        // A root given with a trailing slash ("/home/u/Downloads/") names the same folder.
        std::string_view text = root.native();
        while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
        if (file.native().size() > text.size() && file.native().starts_with(text) &&
            file.native()[text.size()] == '/')
            longest = std::max(longest, text.size());
    }
    return longest;
}

}  // namespace

bool hasControlCharacter(std::string_view path) {
    const auto control = [](int c) { return c < 0x20 || c == 0x7F; };
    // Nearly every path has no escape: then one plain pass over its bytes answers.
    if (path.find('%') == std::string_view::npos)
        return std::any_of(path.begin(), path.end(), [&](unsigned char c) { return control(c); });
    for (std::size_t at = 0; at < path.size(); ++at) {
        int c = static_cast<unsigned char>(path[at]);
        if (c == '%' && at + 2 < path.size() && hexDigitValue(path[at + 1]) >= 0 &&
            hexDigitValue(path[at + 2]) >= 0) {
            c = hexDigitValue(path[at + 1]) * 16 + hexDigitValue(path[at + 2]);
            at += 2;
        }
        if (control(c)) return true;
    }
    return false;
}

std::optional<std::string_view> originFormOf(std::string_view target, std::string& storage) {
    if (target.starts_with('/')) return target;
    const std::size_t schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    const std::string scheme = asciiLower(target.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const std::size_t pathStart = target.find_first_of("/?", schemeEnd + 3);
    if (pathStart == std::string_view::npos) return "/";
    if (target[pathStart] == '/') return target.substr(pathStart);
    storage.assign("/").append(target.substr(pathStart));
    return storage;
}

std::expected<ResolvedRequest, ServerError> RequestResolver::resolve(std::string_view path) const {
    using Kind = ResolvedRequest::Kind;
    for (const FileRoute& route : fileRoutes) {
        const std::size_t prefix = prefixLength(route, path);
        if (prefix == 0) continue;
        if (!storage_.initialised()) return requestError(LocalStorageService::notInitialisedError);
        // Decoded before splitting, so that no segment holds a "/"; most paths have nothing to
        // decode.
        const std::string_view raw = path.substr(prefix);
        std::optional<std::string> decodedText;
        if (raw.find('%') != std::string_view::npos) {
            decodedText = strictPercentDecode(raw);
            if (!decodedText) return requestError(illegalPercentEncoding);
        }
        const std::string_view decoded = decodedText ? std::string_view(*decodedText) : raw;
        ResolvedRequest resolved;
        resolved.kind = Kind::file;
        resolved.notFound = route.notFound;
        resolved.sandboxed = route.root != Root::sdkAssets;
        if (route.root == Root::anyFile) {
            // Any file this user can read: the route's purpose; but not the bundle store's trust
            // state, which no page may read.
            resolved.file = absoluteFrom(decoded);
            resolved.confined = !storage_.reachesBundleTrust(resolved.file);
            return resolved;
        }
        const auto segments = segmentsOf(decoded);
        std::vector<fs::path> roots;
        fs::path file;
        switch (route.root) {
            case Root::sdkAssets:
                roots = {storage_.namespaceDir(StorageNamespace::staticSdkAssets)};
                file = joined(roots[0], segments);
                // The origin stays the same from one start to the next (the kept port), so a
                // day's freshness would show an updated bundle's old files for a day: the web
                // view asks again each time, and the strong ETag makes that a 304.
                resolved.extraHeader = {"cache-control", "no-cache"};
                break;
            case Root::anyFile:
                break;  // answered above
            case Root::downloads:
                roots = storage_.downloadFolders();
                file = storage_.downloadedFileForReading(joinedText(segments));
                break;
            case Root::storageNamespace:
                roots = {storage_.namespaceDir(route.ns)};
                file = storage_.namespaceFilePath(route.ns, joinedText(segments));
                break;
        }
        resolved.rootLength = rootLengthOf(roots, file);
        resolved.confined = resolved.rootLength > 0 && confinedTo(roots, segments, file);
        // Folders whose names start with "." hold the bundle store's previous, prepared and
        // incoming generations: never the portal's page (an older generation is exactly what a
        // signed update replaced).
        if (route.root == Root::sdkAssets && !segments.empty() && segments.front().starts_with('.'))
            resolved.confined = false;
        resolved.file = file.native();
        return resolved;
    }
    if (path == "/decrypt-audio") {
        if (!storage_.initialised()) return requestError(LocalStorageService::notInitialisedError);
        ResolvedRequest resolved;
        resolved.kind = Kind::decryptAudio;
        resolved.sandboxed = true;
        return resolved;
    }
    if (path == "/health") {
        ResolvedRequest resolved;
        resolved.kind = Kind::health;
        return resolved;
    }
    return ResolvedRequest{};
}

std::optional<FileBelowRoot> RequestResolver::downloadedFile(std::string_view relativePath) const {
    const auto segments = segmentsOf(relativePath);
    const fs::path file = storage_.downloadedFileForReading(joinedText(segments));
    const auto roots = storage_.downloadFolders();
    const std::size_t rootLength = rootLengthOf(roots, file);
    if (rootLength == 0 || !confinedTo(roots, segments, file)) return std::nullopt;
    return FileBelowRoot{file.native(), rootLength};
}

}  // namespace velquin
