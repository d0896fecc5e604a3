#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_params.hpp"
#include "config/global_config.hpp"
#include "core/error.hpp"
#include "core/observable.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

class AppVariant;
class LocalStorageService;
class NetworkBudget;

enum class GlobalAppState { loading, running, error };
std::string_view toString(GlobalAppState state);

// Obtains the global configuration: first the copy cached from an earlier run, then the first
// useful answer of the CDN endpoints, asked one after the other with a conditional GET.
// With a cached copy and a network budget, the copy goes into use once the budget runs out
// without an answer; the endpoints are then asked on in the background, and a newer document
// they give is stored for the next start (the running one already chose its page from the copy).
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
    // `budget`: how long a start with a cached document waits for the endpoints (off: until
    // they have all been asked).
    GlobalStateService(LocalStorageService& storage, HttpClient& http, const AppVariant& variant,
                       std::vector<std::string> endpoints, InstallationFacts facts,
                       NetworkBudget* budget = nullptr, ComponentLogger log = ComponentLogger(logName::app));

    // One load; leaves the state running or error. Never throws.
    boost::asio::awaitable<void> init();

    Observable<GlobalAppState>& state() { return state_; }
    Observable<std::optional<GlobalConfig>>& config() { return config_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  private:
    // One pass over the endpoints.
    struct Search {
        unsigned init = 0;        // the init that started it
        bool handedOver = false;  // the cached document went into use before an answer came
        bool ended = false;
        std::function<void()> wake{};  // tells a waiting init that the search ended
    };

    Result<void> loadCache();
    // The search in the background, waited for within the budget.
    boost::asio::awaitable<void> fetchWithinBudget();
    boost::asio::awaitable<void> searchInBackground(std::shared_ptr<Search> search);
    boost::asio::awaitable<void> fetchFromEndpoints(const Search& search);
    // true when the search ends here.
    boost::asio::awaitable<bool> fetchFrom(const std::string& url, const Search& search);
    // The answer's ETag (at most one) and its document taken.
    Result<bool> adoptAnswer(const HttpResponse& response, const Search& search);
    // true when the body was a valid document, now stored (and in use unless the search was
    // handed over to the background).
    Result<bool> adoptDocument(std::string_view body, const std::optional<std::string>& etag,
                               const Search& search);

    LocalStorageService& storage_;
    const AppVariant& variant_;
    std::vector<std::string> endpoints_;
    InstallationFacts facts_;
    NetworkBudget* budget_;
    ComponentLogger log_;
    HttpClient& client_;
    Observable<GlobalAppState> state_{GlobalAppState::loading};
    Observable<std::optional<GlobalConfig>> config_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> knownEtag_;
    std::optional<AppParams> appParams_;
    unsigned inits_ = 0;
};

}  // namespace velquin
