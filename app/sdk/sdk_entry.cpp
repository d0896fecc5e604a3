/*
 * Turns one JSON object into a bundle entry and derives the bundle's folder name from its local
 * path. isValidObject has to accept the object before fromJson reads it, since the text reads
 * there do not check types themselves. Absent and null fields get defaults.
 */
#include "sdk/sdk_entry.hpp"

#include <array>

#include "storage/storage_namespace.hpp"

namespace velquin {

namespace {

constexpr std::array<const char*, 5> fieldKeys = {"id", "main_file", "local_path", "remote_path",
                                                  "remote_cdn_url"};

std::string lastSegment(const std::string& path) {
    const auto slash = path.rfind('/');
    // A path that ends in a slash gives an empty segment: "a/b" yields "b", "a/b/" yields "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A JSON null counts as an absent key.
std::optional<std::string> textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string SdkEntry::bundleFolder() const {
    return lastSegment(localPath);
}

bool SdkEntry::isValidObject(const Json& object) {
    if (!object.is_object()) return false;
    for (const char* key : fieldKeys) {
        const auto it = object.find(key);
        if (it != object.end() && !it->is_null() && !it->is_string()) return false;
    }
    return true;
}

SdkEntry SdkEntry::fromJson(const Json& object) {
    SdkEntry entry;
    const auto id = textAt(object, "id");
    const auto mainFile = textAt(object, "main_file");
    entry.mainFile = mainFile.value_or("index.html");
    entry.localPath = textAt(object, "local_path").value_or("");
    entry.remotePath = textAt(object, "remote_path").value_or("");
    entry.remoteCdnUrl = textAt(object, "remote_cdn_url").value_or("");
    // An id that is present wins even when empty. The last fallback uses the raw main_file, not
    // its "index.html" default, so an object without any field ends up with an empty id.
    if (id)
        entry.id = *id;
    else if (!lastSegment(entry.localPath).empty())
        entry.id = lastSegment(entry.localPath);
    else
        entry.id = mainFile.value_or("");
    return entry;
}

SdkEntry SdkEntry::forDevServer(const std::string& id, const std::string& url) {
    SdkEntry entry;
    entry.id = id;
    // Built so that bundleFolder() gives back the id, provided the id holds no slash.
    entry.localPath = std::string(directoryOf(StorageNamespace::staticSdkAssets)) + "/" + id;
    entry.remoteCdnUrl = url;
    return entry;
}

}  // namespace velquin
