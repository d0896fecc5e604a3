#include "host/webkit/kept_network_session.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "core/private_dir.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {

// Made if missing and kept to its owner, as the client's own data directory is; absent when it
// cannot be (a file in the way, another owner, no permission).
std::optional<std::string> privateAppDir(const char* base, const char* name) {
    const std::filesystem::path dir = std::filesystem::path(base) / std::string(build::appId) / name;
    if (createPrivateDirectories(dir) || ensurePrivateDirectory(dir)) return std::nullopt;
    return dir.string();
}

}  // namespace

WebKitNetworkSession* newKeptNetworkSession(const char* name) {
    const auto data = privateAppDir(g_get_user_data_dir(), name);
    const auto cache = privateAppDir(g_get_user_cache_dir(), name);
    if (!data || !cache) {
        g_warning("The web data directories \"%s\" cannot be made: this run keeps no web data", name);
        return webkit_network_session_new_ephemeral();
    }
    WebKitNetworkSession* made = webkit_network_session_new(data->c_str(), cache->c_str());
    const std::string cookies = *data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return made;
}

}  // namespace velquin::host
