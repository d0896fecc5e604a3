#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_params.hpp"
#include "config/config_error.hpp"
#include "config/global_config.hpp"
#include "core/observable.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"

namespace velquin {

class AppVariant;
class LocalStorageService;

enum class GlobalAppState { loading, running, error };
std::string_view toString(GlobalAppState state);

// Obtains the global configuration: first the copy cached from an earlier run, then the first
// useful answer of the CDN endpoints, asked one after the other with a conditional GET.
// Logic thread only.
class GlobalStateService {
  public:
    static constexpr std::string_view configPath =
        "/pub-json-data/__quorvale-global-docs/global-app-config-doc";
    static constexpr std::string_view noConfigMessage =
        "No config available. Check your internet connection.";

    // The eight endpoints of the build's hosts, or those of VELQUIN_CONFIG_ENDPOINTS where the
    // build allows run-time overrides.
    static std::vector<std::string> configuredEndpoints();

    // `http` asks the endpoints (the build gives it 10 s to connect and 10 s of silence).
    GlobalStateService(LocalStorageService& storage, HttpClient& http, const AppVariant& variant,
                       std::vector<std::string> endpoints, InstallationFacts facts,
                       ComponentLogger log = ComponentLogger("App"));

    // One load; leaves the state running or error. Never throws.
    boost::asio::awaitable<void> init();

    Observable<GlobalAppState>& state() { return state_; }
    Observable<std::optional<GlobalConfig>>& config() { return config_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  private:
    std::expected<void, ConfigError> loadCache();
    boost::asio::awaitable<void> fetchFromEndpoints();
    // true when the search ends here.
    boost::asio::awaitable<bool> fetchFrom(const std::string& url);
    // The answer's ETag (at most one) and its document taken.
    std::expected<bool, ConfigError> adoptAnswer(const HttpResponse& response);
    // true when the body was a valid document, now stored and in use.
    std::expected<bool, ConfigError> adoptDocument(std::string_view body,
                                                   const std::optional<std::string>& etag);

    LocalStorageService& storage_;
    const AppVariant& variant_;
    std::vector<std::string> endpoints_;
    InstallationFacts facts_;
    ComponentLogger log_;
    HttpClient& client_;
    Observable<GlobalAppState> state_{GlobalAppState::loading};
    Observable<std::optional<GlobalConfig>> config_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> knownEtag_;
    std::optional<AppParams> appParams_;
};

}  // namespace velquin
