#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/server_error.hpp"

namespace velquin {

class LocalStorageService;

// A file to serve and the length of the root at the start of its path that it is opened below.
struct FileBelowRoot {
    std::string path;
    std::size_t rootLength = 0;
};

// Where a request path leads.
struct ResolvedRequest {
    enum class Kind { file, decryptAudio, health, unknown };
    Kind kind = Kind::unknown;
    // For files: the file, whether it stays below its route's root (a path that leaves it is
    // answered as not found), the text of the route's 404 answer and the route's extra header.
    // The file is the path as the system reads it.
    std::string file;
    // The length of the root at the start of `file` that the file is opened below, without
    // following links; 0 for the route that reads any file as the system resolves it.
    std::size_t rootLength = 0;
    bool confined = false;
    std::string_view notFound;
    std::optional<std::pair<std::string, std::string>> extraHeader;
    // Everything but the portal's own bundle: its answers carry the sandbox.
    bool sandboxed = false;
};

// True when `path`, percent-decoded, holds a control character (0x00-0x1F, 0x7F): the system
// would cut a NUL short, and none belongs in a file name that is served.
bool hasControlCharacter(std::string_view path);

// The origin form ("/path?query") of a request target: itself, or the path and query of an
// absolute-form target ("https://host:port/path?query", RFC 9112 §3.2.2), which a server must
// accept; built in `storage` when the path is empty. nullopt for any other form.
std::optional<std::string_view> originFormOf(std::string_view target, std::string& storage);

// The loopback server's route table: each file route maps a request path to a root and a
// relative path that must not leave it. The handlers take what it resolves and nothing else.
// Logic thread only.
class RequestResolver {
  public:
    explicit RequestResolver(const LocalStorageService& storage) : storage_(storage) {}

    // `path` is the request target without its query. File routes fail while the storage is
    // not initialised, and for a path whose escapes cannot be decoded.
    std::expected<ResolvedRequest, ServerError> resolve(std::string_view path) const;

    // A downloaded file named by a decoded relative path, when it stays below the download
    // folders.
    std::optional<FileBelowRoot> downloadedFile(std::string_view relativePath) const;

  private:
    const LocalStorageService& storage_;
};

}  // namespace velquin
