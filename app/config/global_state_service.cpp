#include "config/global_state_service.hpp"

#include <boost/system/system_error.hpp>
#include <cstdlib>

#include "core/ascii.hpp"
#include "core/network_budget.hpp"
#include "storage/local_storage_service.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace {

constexpr std::string_view docKey = "global-config-doc";
constexpr std::string_view etagKey = "global-config-etag";

std::unexpected<Error> storageError(std::string text) {
    return fail(std::move(text));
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
            if (auto url = trimmed(std::string_view(text).substr(start, end - start)); !url.empty())
                endpoints.emplace_back(url);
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
                                       InstallationFacts facts, NetworkBudget* budget, ComponentLogger log)
    : storage_(storage),
      variant_(variant),
      endpoints_(std::move(endpoints)),
      facts_(std::move(facts)),
      budget_(budget),
      log_(std::move(log)),
      client_(http) {}

// The outcome depends on whether a configuration is held at the end, not on whether a step failed:
// with one in hand a failure is only logged and the state becomes running.
boost::asio::awaitable<void> GlobalStateService::init() {
    errorMessage_.reset();
    state_.set(GlobalAppState::loading);
    ++inits_;
    const Search foreground{.init = inits_};
    std::string failure;
    // What a library throws on the way ends the load like a failed step.
    try {
        // A storage failure while reading the cache ends the load here, without asking the
        // endpoints. The budget applies only when there is a document to fall back on; otherwise
        // the whole search is awaited.
        if (auto cached = loadCache(); !cached)
            failure = std::move(cached.error().text);
        else if (config_.get() && budget_ != nullptr && budget_->enabled())
            co_await fetchWithinBudget();
        else
            co_await fetchFromEndpoints(foreground);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        log_.error("GlobalStateService: Init", failure);
        // The message is set before the state changes below, so whoever reacts to the error state
        // can already read it.
        if (!config_.get()) errorMessage_ = failure;
    } else if (!config_.get()) {
        errorMessage_ = std::string(noConfigMessage);
    }
    state_.set(config_.get() ? GlobalAppState::running : GlobalAppState::error);
}

Result<void> GlobalStateService::loadCache() {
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

// A silent network (packets dropped, nothing refused) would hold the start for every endpoint's
// time-outs although a cached document could serve at once.
boost::asio::awaitable<void> GlobalStateService::fetchWithinBudget() {
    // Shared between this coroutine and the background one, because the search may go on after
    // init has returned.
    auto search = std::make_shared<Search>(Search{.init = inits_});
    budget_->tasks().spawn(searchInBackground(search));
    // Read before the wait, since it goes into the log text about that wait.
    const bool waits = !budget_->silent();
    // A search that has already ended will not call wake any more, so waiting for it would bring
    // no signal.
    if (!search->ended) co_await budget_->wait(search->wake);
    if (search->ended) co_return;
    // From here on adoptDocument stores a new document without publishing it, and a later init
    // makes this search stop.
    search->handedOver = true;
    log_.info("GlobalStateService: cached configuration used " + budget_->waited(waits) +
              " without an answer; the endpoints are still asked in the background");
}

boost::asio::awaitable<void> GlobalStateService::searchInBackground(std::shared_ptr<Search> search) {
    try {
        co_await fetchFromEndpoints(*search);
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::operation_aborted) throw;  // the client is stopping
        log_.error("GlobalStateService: Init", e.what());
    } catch (const std::exception& e) {
        log_.error("GlobalStateService: Init", e.what());
    }
    // Set before wake is called, so that the resumed fetchWithinBudget finds the search ended and
    // does not hand it over.
    search->ended = true;
    if (search->handedOver) budget_->answered();
    if (search->wake) search->wake();
}

// Asks the endpoints in order until fetchFrom returns true. The search is taken by reference
// because handedOver can change while a request is under way.
boost::asio::awaitable<void> GlobalStateService::fetchFromEndpoints(const Search& search) {
    // Built on the first search and kept for later ones, so the variant must be loaded before the
    // first init; a project id read afterwards would not reach the URLs.
    if (!appParams_) appParams_ = buildAppParams(facts_, variant_);
    for (const auto& endpoint : endpoints_) {
        // A later init (the shell's "Try Again") asks again itself; a search it left behind in
        // the background stops rather than ask twice.
        if (search.handedOver && search.init != inits_) co_return;
        const std::string url = appendAppParams(endpoint, *appParams_, log_);
        if (co_await fetchFrom(url, search)) co_return;
    }
}

boost::asio::awaitable<bool> GlobalStateService::fetchFrom(const std::string& url, const Search& search) {
    HttpRequest request;
    request.url = url;
    if (knownEtag_) request.headers.emplace_back("If-None-Match", *knownEtag_);
    request.accept = [](long status) { return status == 200 || status == 304; };
    // A configuration document is a few kilobytes of JSON; a server that sends more is not
    // sending one, and all of it would be held in memory.
    request.bodyLimit = std::size_t{4} << 20;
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
        const auto adopted = adoptAnswer(*response, search);
        if (adopted) co_return *adopted;
        failure = adopted.error().text;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    log_.error("GlobalStateService: Error from " + url + ": " + failure);
    co_return false;
}

Result<bool> GlobalStateService::adoptAnswer(const HttpResponse& response, const Search& search) {
    std::optional<std::string> etag;
    for (const auto& [name, values] : response.headers) {
        if (name != "etag") continue;
        if (values.size() > 1) return fail("more than one ETag header");
        etag = values.front();
    }
    return adoptDocument(response.body, etag, search);
}

Result<bool> GlobalStateService::adoptDocument(std::string_view body, const std::optional<std::string>& etag,
                                               const Search& search) {
    const std::string text(trimmed(body));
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
    // The running start chose its bundle and loaded its page from the cached document; the
    // shell's later reloads and navigations must name the same bundles, so the new document
    // waits for the next start (or "Try Again", which reads the cache anew).
    if (search.handedOver) {
        log_.info("GlobalStateService: a newer configuration was stored for the next start");
        return true;
    }
    config_.set(std::move(config));
    return true;
}

}  // namespace velquin
