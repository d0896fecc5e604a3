#include "config/app_variant.hpp"

#include <cstdlib>

#include "core/atomic_file.hpp"
#include "core/json.hpp"

namespace velquin {

namespace {

using DevServers = std::vector<std::pair<std::string, std::string>>;

// What the asset says; any part of it that is not as expected makes the whole asset unusable.
struct VariantAsset {
    std::optional<std::string> fixedProjectId;
    std::optional<DevServers> devServers;
};

std::optional<VariantAsset> readAsset(const std::filesystem::path& file) {
    const auto text = readWholeFile(file);
    if (!text) return std::nullopt;
    const auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    VariantAsset asset;
    if (const Json* id = presentValue(*parsed, "fixedProjectId")) {
        if (!id->is_string()) return std::nullopt;
        asset.fixedProjectId = id->get<std::string>();
    }
    if (const auto it = parsed->find("devServers"); it != parsed->end() && it->is_object()) {
        DevServers servers;
        for (const auto& [id, url] : it->items()) {
            if (!url.is_string()) return std::nullopt;
            servers.emplace_back(id, url.get<std::string>());
        }
        asset.devServers = std::move(servers);
    }
    return asset;
}

#if VELQUIN_DEV_OVERRIDES
// VELQUIN_DEV_SERVERS="ID=URL,ID=URL": the portal developer's own servers, in place of the
// asset's, so that a development build shows the page being edited without a new package.
std::optional<DevServers> devServersOfEnvironment() {
    const char* list = std::getenv("VELQUIN_DEV_SERVERS");
    if (list == nullptr || list[0] == '\0') return std::nullopt;
    DevServers servers;
    const std::string_view text = list;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, end - start);
        if (const auto equals = item.find('='); equals != std::string_view::npos && equals > 0)
            servers.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
        start = end + 1;
    }
    return servers;
}
#endif

}  // namespace

AppVariant::AppVariant(std::filesystem::path assetFile, ComponentLogger log)
    : assetFile_(std::move(assetFile)), log_(std::move(log)) {}

void AppVariant::load() {
    if (auto asset = readAsset(assetFile_)) {
        if (asset->fixedProjectId) fixedProjectId_ = std::move(asset->fixedProjectId);
        if (asset->devServers) devServers_ = std::move(*asset->devServers);
    } else {
        fixedProjectId_.reset();
    }
#if VELQUIN_DEV_OVERRIDES
    if (auto servers = devServersOfEnvironment()) devServers_ = std::move(*servers);
#endif
    if (isDevMode())
        log_.info("DEV MODE — " + std::to_string(devServers_.size()) + " servers");
    else
        log_.info("Production mode");
}

std::optional<std::string> AppVariant::devServerUrl(std::string_view sdkId) const {
    for (const auto& [id, url] : devServers_)
        if (id == sdkId) return url;
    return std::nullopt;
}

}  // namespace velquin
