#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

// What ties one build to a portal project and, for development, to development servers; read
// once at start from the packaged "app_variant.json". Logic thread only.
class AppVariant {
  public:
    explicit AppVariant(std::filesystem::path assetFile,
                        ComponentLogger log = ComponentLogger(logName::appVariant));

    // Reads the asset. Never fails: a missing or broken asset is a production build without a
    // project id.
    void load();

    const std::optional<std::string>& fixedProjectId() const { return fixedProjectId_; }
    // SDK id -> base URL, in the asset's order.
    const std::vector<std::pair<std::string, std::string>>& devServers() const { return devServers_; }
    bool isDevMode() const { return !devServers_.empty(); }
    std::optional<std::string> devServerUrl(std::string_view sdkId) const;

  private:
    std::filesystem::path assetFile_;
    ComponentLogger log_;
    std::optional<std::string> fixedProjectId_;
    std::vector<std::pair<std::string, std::string>> devServers_;
};

}  // namespace velquin
