#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/observable.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"
#include "sdk/sdk_entry.hpp"

namespace velquin {

class Clock;
class LocalStorageService;
class NetworkBudget;

enum class SdkStatus { unknown, downloading, extracting, ready, error };
std::string_view toString(SdkStatus status);

// Why a bundle update stopped after its download; `text` is what the log gets.
struct SdkError {
    enum class Kind {
        storage,  // its ETag record could not be read or written
        unpack    // the archive could not be unpacked or swapped into place
    };
    Kind kind;
    std::string text;
};

// The latest status of each bundle, in the order the bundles were first seen.
using SdkStatuses = std::vector<std::pair<std::string, SdkStatus>>;

// Makes web bundles ready below S/static-sdk-assets: compares the CDN's ETag with the stored
// one, downloads and unpacks the archive only when they differ or the bundle is missing, and
// otherwise keeps what is on disk, so the client also starts offline. With a network budget, a
// bundle on disk is used once the ETag check has not answered within it; the check goes on in
// the background, and a changed bundle it finds is unpacked beside the bundle and swapped in at
// the next start, never under a running page. Logic thread only.
class SdkBundleStore {
  public:
    // `http` fetches ETags and archives (the build gives it 30 s to connect, 120 s of silence).
    // `budget`: how long the ETag check of a bundle on disk is waited for (off: until it ends).
    SdkBundleStore(LocalStorageService& storage, HttpClient& http, boost::asio::thread_pool& workers,
                   Clock& clock, NetworkBudget* budget = nullptr,
                   ComponentLogger log = ComponentLogger("SdkManager"));

    // true when the bundle's index file is on disk afterwards. Never throws.
    boost::asio::awaitable<bool> ensureBundle(SdkEntry entry);
    // ensureBundle for each entry, one after the other.
    boost::asio::awaitable<void> ensureAll(std::vector<SdkEntry> entries);

    std::filesystem::path bundleRoot(const SdkEntry& entry) const;
    std::filesystem::path indexFile(const SdkEntry& entry) const;
    Observable<SdkStatuses>& statuses() { return statuses_; }

  private:
    void setStatus(const std::string& id, SdkStatus status);
    // ensureBundle's steps once the folder is known to be the bundle's own.
    boost::asio::awaitable<std::expected<bool, SdkError>> update(const SdkEntry& entry);
    boost::asio::awaitable<std::optional<std::string>> remoteEtag(const SdkEntry& entry);

    // The remote ETag (absent on failure), or nullopt when the check of a bundle on disk has not
    // answered within the budget and goes on in the background.
    using EtagAnswer = std::optional<std::string>;
    struct EtagCheck {
        std::optional<EtagAnswer> answer;
        bool handedOver = false;  // the bundle on disk went into use before the answer came
        std::function<void()> wake;
    };
    boost::asio::awaitable<std::optional<EtagAnswer>> etagWithinBudget(const SdkEntry& entry,
                                                                       bool indexExists);
    boost::asio::awaitable<void> checkInBackground(SdkEntry entry, std::shared_ptr<EtagCheck> check);
    // Downloads and unpacks a changed bundle beside the one in use, for the next start.
    boost::asio::awaitable<void> stageForNextStart(const SdkEntry& entry, const EtagAnswer& remote);
    // At a bundle's first ensureBundle of the run: a bundle staged on the last run goes into use.
    void adoptStaged(const SdkEntry& entry);
    SdkEntry stagedEntry(const SdkEntry& entry) const;
    std::expected<std::optional<std::string>, SdkError> storedEtag(const std::string& id);
    // The downloaded archive's file, or nullopt (logged when the request failed).
    boost::asio::awaitable<std::optional<std::filesystem::path>> download(const SdkEntry& entry);
    // Unpacks beside the bundle and swaps the result in; the old bundle stays whole on failure.
    boost::asio::awaitable<std::expected<void, SdkError>> unpack(const SdkEntry& entry,
                                                                 const std::filesystem::path& archive);
    std::expected<void, SdkError> writeEtag(const std::string& id, const std::string& etag);
    void removeLeftovers();

    LocalStorageService& storage_;
    boost::asio::thread_pool& workers_;
    Clock& clock_;
    NetworkBudget* budget_;
    ComponentLogger log_;
    HttpClient& client_;
    Observable<SdkStatuses> statuses_;
    bool leftoversRemoved_ = false;
    std::set<std::string> seen_;                // bundles that had their ensureBundle in this run
    std::set<std::string> checksInBackground_;  // bundles whose ETag check outlived its budget
    unsigned nextScratch_ = 0;
};

}  // namespace velquin
