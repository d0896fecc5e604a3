#include "config/global_state_service.hpp"

#include <cstdlib>

#include "storage/local_storage_service.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace {

constexpr std::string_view docKey = "global-config-doc";
constexpr std::string_view etagKey = "global-config-etag";

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::unexpected<ConfigError> storageError(std::string text) {
    return std::unexpected(ConfigError{ConfigError::Kind::storage, std::move(text)});
}

}  // namespace

std::string_view toString(GlobalAppState state) {
    switch (state) {
        case GlobalAppState::loading:
            return "loading";
        case GlobalAppState::running:
            return "running";
        case GlobalAppState::error:
            return "error";
    }
    return "loading";
}

std::vector<std::string> GlobalStateService::configuredEndpoints() {
    std::vector<std::string> endpoints;
#if VELQUIN_DEV_OVERRIDES
    if (const char* list = std::getenv("VELQUIN_CONFIG_ENDPOINTS"); list != nullptr && list[0] != '\0') {
        const std::string text = list;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            if (auto url = trimmed(text.substr(start, end - start)); !url.empty()) endpoints.push_back(url);
            start = end + 1;
        }
        return endpoints;
    }
#endif
    for (const auto host : build::configHosts)
        endpoints.push_back("https://" + std::string(host) + std::string(configPath));
    return endpoints;
}

GlobalStateService::GlobalStateService(LocalStorageService& storage, HttpClient& http,
                                       const AppVariant& variant, std::vector<std::string> endpoints,
                                       InstallationFacts facts, ComponentLogger log)
    : storage_(storage),
      variant_(variant),
      endpoints_(std::move(endpoints)),
      facts_(std::move(facts)),
      log_(std::move(log)),
      client_(http) {}

boost::asio::awaitable<void> GlobalStateService::init() {
    errorMessage_.reset();
    state_.set(GlobalAppState::loading);
    std::string failure;
    // What a library throws on the way ends the load like a failed step.
    try {
        if (auto cached = loadCache(); !cached)
            failure = std::move(cached.error().text);
        else
            co_await fetchFromEndpoints();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        log_.error("GlobalStateService: Init", failure);
        if (!config_.get()) errorMessage_ = failure;
    } else if (!config_.get()) {
        errorMessage_ = std::string(noConfigMessage);
    }
    state_.set(config_.get() ? GlobalAppState::running : GlobalAppState::error);
}

std::expected<void, ConfigError> GlobalStateService::loadCache() {
    auto etagRecord = storage_.readRecord(StorageNamespace::global, etagKey);
    auto document = storage_.readRecordData(docKey);
    if (!etagRecord) return storageError(etagRecord.error().text);
    if (!document) return storageError(document.error().text);
    if (*etagRecord && (*etagRecord)->is_object())
        if (const auto etag = (*etagRecord)->find("etag"); etag != (*etagRecord)->end() && etag->is_string())
            knownEtag_ = etag->get<std::string>();
    if (*document && (*document)->is_object())
        if (auto config = GlobalConfig::fromDocument(**document)) config_.set(std::move(config));
    return {};
}

boost::asio::awaitable<void> GlobalStateService::fetchFromEndpoints() {
    if (!appParams_) appParams_ = buildAppParams(facts_, variant_);
    for (const auto& endpoint : endpoints_) {
        const std::string url = appendAppParams(endpoint, *appParams_, log_);
        if (co_await fetchFrom(url)) co_return;
    }
}

boost::asio::awaitable<bool> GlobalStateService::fetchFrom(const std::string& url) {
    HttpRequest request;
    request.url = url;
    if (knownEtag_) request.headers.emplace_back("If-None-Match", *knownEtag_);
    request.accept = [](long status) { return status == 200 || status == 304; };
    const auto response = co_await client_.request(std::move(request));
    if (!response) {
        const HttpError& e = response.error();
        const bool statusFailure = e.kind == HttpError::Kind::status;
        log_.error("GlobalStateService: Failed from " + url + " [" + std::string(kindName(e.kind)) +
                   "] status=" + (statusFailure ? std::to_string(e.status) : "null") +
                   " error=" + (statusFailure ? "null" : e.message) + " msg=" + e.message + ": " + e.message);
        co_return false;
    }
    log_.debug("GlobalStateService: GET " + url + " → " + std::to_string(response->status));
    if (response->status == 304) co_return true;
    if (response->body.empty()) co_return false;
    std::string failure;
    // What a library throws while the answer is taken (the observers of the new configuration
    // included) fails this endpoint like a refused answer.
    try {
        const auto adopted = adoptAnswer(*response);
        if (adopted) co_return *adopted;
        failure = adopted.error().text;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    log_.error("GlobalStateService: Error from " + url + ": " + failure);
    co_return false;
}

std::expected<bool, ConfigError> GlobalStateService::adoptAnswer(const HttpResponse& response) {
    std::optional<std::string> etag;
    for (const auto& [name, values] : response.headers) {
        if (name != "etag") continue;
        if (values.size() > 1)
            return std::unexpected(ConfigError{ConfigError::Kind::answer, "more than one ETag header"});
        etag = values.front();
    }
    return adoptDocument(response.body, etag);
}

std::expected<bool, ConfigError> GlobalStateService::adoptDocument(std::string_view body,
                                                                   const std::optional<std::string>& etag) {
    const std::string text = trimmed(body);
    if (!text.starts_with('{')) return false;
    auto parsed = parseJson(text);
    if (!parsed) {
        log_.error("GlobalStateService: JSON parse", parsed.error().text);
        return false;
    }
    const Json document = std::move(*parsed);
    auto config = GlobalConfig::fromDocument(document);
    if (!config) return false;
    if (auto stored = storage_.writeRecord(StorageNamespace::global, docKey, document, etag); !stored)
        return storageError(stored.error().text);
    if (etag) {
        knownEtag_ = etag;
        if (auto stored = storage_.writeRawRecord(StorageNamespace::global, etagKey, Json{{"etag", *etag}});
            !stored)
            return storageError(stored.error().text);
    }
    config_.set(std::move(config));
    return true;
}

}  // namespace velquin
