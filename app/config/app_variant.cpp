#include "config/app_variant.hpp"

#include "core/atomic_file.hpp"
#include "core/json.hpp"

namespace velquin {

AppVariant::AppVariant(std::filesystem::path assetFile, ComponentLogger log)
    : assetFile_(std::move(assetFile)), log_(std::move(log)) {}

void AppVariant::load() {
    // Each step may fail; what a failed step leaves is given by the order of the assignments.
    try {
        std::string text;
        if (auto ec = readWholeFile(assetFile_, text)) throw std::runtime_error(ec.message());
        auto parsed = parseJson(text);
        if (!parsed) throw std::runtime_error(parsed.error());
        const Json asset = std::move(*parsed);
        if (!asset.is_object()) throw std::runtime_error("not an object");
        if (asset.contains("fixedProjectId") && !asset.at("fixedProjectId").is_null())
            fixedProjectId_ = asset.at("fixedProjectId").get<std::string>();
        if (const auto it = asset.find("devServers"); it != asset.end() && it->is_object()) {
            std::vector<std::pair<std::string, std::string>> servers;
            for (const auto& [id, url] : it->items()) servers.emplace_back(id, url.get<std::string>());
            devServers_ = std::move(servers);
        }
    } catch (const std::exception&) {
        fixedProjectId_.reset();
    }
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
