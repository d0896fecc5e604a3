#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/observable.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "sdk/bundle_trust.hpp"
#include "sdk/sdk_entry.hpp"

namespace velquin {

class Clock;
class LocalStorageService;
class NetworkBudget;
namespace detail {
struct BundleRecord;
class BundleRecords;
}  // namespace detail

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
// the background, and a changed bundle it finds is downloaded and checked for the next start,
// never swapped in under a running page. What a verified archive held is kept in the trust
// state (out of the page's reach) and the tree on disk is checked against it before each start
// serves it. Logic thread only.
class SdkBundleStore {
  public:
    // `http` fetches ETags, archives and their signatures (the build gives it 30 s to connect, 120 s
    // of silence); `trust` is what an archive must be signed with before it is unpacked;
    // `budget`: how long the ETag check of a bundle on disk is waited for (off: until it ends).
    SdkBundleStore(LocalStorageService& storage, HttpClient& http, boost::asio::thread_pool& workers,
                   Clock& clock, BundleTrust trust = BundleTrust::ofThisBuild(),
                   NetworkBudget* budget = nullptr,
                   ComponentLogger log = ComponentLogger(logName::sdkManager));

    // true when the bundle's index file is on disk afterwards. Never throws.
    boost::asio::awaitable<bool> ensureBundle(SdkEntry entry);
    // ensureBundle for each entry, one after the other.
    boost::asio::awaitable<void> ensureAll(std::vector<SdkEntry> entries);

    // An update whose page has not worked yet (also one from an earlier run that ended before
    // its page could tell) failed: puts the previous generation back and remembers the update's
    // ETag, which is then not downloaded again until the CDN's ETag changes. false (nothing
    // changed) when the bundle has no such update.
    boost::asio::awaitable<bool> rollBack(SdkEntry entry);
    // Whether the bundle was updated and its page has not worked since.
    bool onTrial(const std::string& id);
    // The bundle's page works: an update it came from is no longer undone.
    void confirm(const std::string& id);

    std::filesystem::path bundleRoot(const SdkEntry& entry) const;
    std::filesystem::path indexFile(const SdkEntry& entry) const;
    // Where the generation before the last update is kept.
    std::filesystem::path previousRoot(const SdkEntry& entry) const;
    Observable<SdkStatuses>& statuses() { return statuses_; }
    ~SdkBundleStore();

  private:
    // What ensureBundle does once the folder is known to be the bundle's own: the check
    // (sdk_bundle_store.cpp).
    boost::asio::awaitable<Result<bool>> update(const SdkEntry& entry);
    void setStatus(const std::string& id, SdkStatus status);
    // Whether the bundle on disk is what its verified archive held; a tree that is not (a file
    // the page wrote there, a link, a missing file) is removed, so that it is never served, and
    // the bundle counts as missing.
    boost::asio::awaitable<bool> verifiedOnDisk(const SdkEntry& entry, detail::BundleRecord& record);
    void removeLeftovers();

    // Fetch and verify (sdk_bundle_fetch.cpp).
    boost::asio::awaitable<std::optional<std::string>> remoteEtag(const SdkEntry& entry);
    // The downloaded archive's file (at `file`, or a scratch file beside the bundles), or nullopt
    // (logged when the request failed).
    boost::asio::awaitable<std::optional<std::filesystem::path>> download(
        const SdkEntry& entry, std::optional<std::filesystem::path> file = std::nullopt);
    boost::asio::awaitable<Result<std::string>> fetchSignature(const SdkEntry& entry);
    // The trusted comment the signature vouches for (nullopt in an unsigned build), or the check
    // that failed: a trusted key, this entry's name, no older than the bundle installed now.
    boost::asio::awaitable<Result<std::optional<std::string>>> verify(const SdkEntry& entry,
                                                                      const std::filesystem::path& archive,
                                                                      std::string signature,
                                                                      const detail::BundleRecord& record);
    Result<std::optional<std::string>> storedEtag(const std::string& id);

    // Unpack and swap (sdk_bundle_install.cpp): the one way a generation goes into use, for a
    // foreground update and a staged one alike. Unpacks beside the bundle, records what the
    // archive held, swaps it in and keeps the old generation (then on trial); the old bundle
    // stays whole on failure.
    boost::asio::awaitable<Result<void>> install(const SdkEntry& entry, const std::filesystem::path& archive,
                                                 const std::optional<std::string>& etag,
                                                 const std::optional<std::string>& trustedComment,
                                                 detail::BundleRecord& record);
    // The record and the page's ETag record, written together.
    Result<void> keep(const std::string& id, const detail::BundleRecord& record, bool pageEtag = true);

    // Staging (sdk_bundle_staging.cpp): the remote ETag (absent on failure), or nullopt when the
    // check of a bundle on disk has not answered within the budget and goes on in the background.
    using EtagAnswer = std::optional<std::string>;
    struct EtagCheck {
        std::optional<EtagAnswer> answer;
        bool handedOver = false;  // the bundle on disk went into use before the answer came
        std::function<void()> wake;
    };
    boost::asio::awaitable<std::optional<EtagAnswer>> etagWithinBudget(const SdkEntry& entry,
                                                                       bool indexExists);
    boost::asio::awaitable<void> checkInBackground(SdkEntry entry, std::shared_ptr<EtagCheck> check);
    // Downloads and checks a changed bundle for the next start, its archive and signature kept
    // beside the trust state; the bundle in use is not touched.
    boost::asio::awaitable<void> stageForNextStart(const SdkEntry& entry, const EtagAnswer& remote);
    // At a bundle's first ensureBundle of the run: a bundle staged on the last run is checked
    // again and installed as a foreground update is.
    boost::asio::awaitable<void> adoptStaged(const SdkEntry& entry);
    void dropStaged(const std::string& id);

    LocalStorageService& storage_;
    boost::asio::thread_pool& workers_;
    Clock& clock_;
    NetworkBudget* budget_;
    ComponentLogger log_;
    HttpClient& client_;
    BundleTrust trust_;
    std::unique_ptr<detail::BundleRecords> records_;
    Observable<SdkStatuses> statuses_;
    bool leftoversRemoved_ = false;
    bool trustReported_ = false;
    std::set<std::string> seen_;                // bundles that had their ensureBundle in this run
    std::set<std::string> checksInBackground_;  // bundles whose ETag check outlived its budget
    unsigned nextScratch_ = 0;
};

}  // namespace velquin
