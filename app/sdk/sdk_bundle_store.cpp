#include "sdk/sdk_bundle_store.hpp"

#include <unistd.h>

#include <cstdio>

#include <boost/system/system_error.hpp>

#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/network_budget.hpp"
#include "core/worker.hpp"
#include "sdk/detail/bundle_signature.hpp"
#include "sdk/detail/bundle_unpack.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// Scratch files and directories beside the bundles start with this, so they are known as ours.
constexpr std::string_view scratchPrefix = ".incoming-";
// The generation before the last update of a bundle lies beside it under this prefix.
constexpr std::string_view previousPrefix = ".previous-";
// A changed bundle found by a background check waits here, beside the one in use, for the next
// start; its ETag waits in the record stagedEtagKey + id.
constexpr std::string_view stagedPrefix = ".next-";
constexpr std::string_view stagedEtagKey = "sdk-staged-etag-";

std::string localIsoText(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() % 1000000;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
    return text;
}

bool isHttps(const std::string& url) {
    return url.size() > 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

std::string_view toString(SdkStatus status) {
    switch (status) {
        case SdkStatus::unknown:
            return "unknown";
        case SdkStatus::downloading:
            return "downloading";
        case SdkStatus::extracting:
            return "extracting";
        case SdkStatus::ready:
            return "ready";
        case SdkStatus::error:
            return "error";
    }
    return "unknown";
}

SdkBundleStore::SdkBundleStore(LocalStorageService& storage, HttpClient& http,
                               boost::asio::thread_pool& workers, Clock& clock, BundleTrust trust,
                               NetworkBudget* budget, ComponentLogger log)
    : storage_(storage),
      workers_(workers),
      clock_(clock),
      budget_(budget),
      log_(std::move(log)),
      client_(http),
      trust_(std::move(trust)) {}

fs::path SdkBundleStore::bundleRoot(const SdkEntry& entry) const {
    return storage_.root() / "static-sdk-assets" / entry.bundleFolder();
}

fs::path SdkBundleStore::previousRoot(const SdkEntry& entry) const {
    return storage_.root() / "static-sdk-assets" / (std::string(previousPrefix) + entry.bundleFolder());
}

fs::path SdkBundleStore::indexFile(const SdkEntry& entry) const {
    fs::path file = bundleRoot(entry);
    for (std::size_t start = 0; start < entry.mainFile.size();) {
        const std::size_t end = std::min(entry.mainFile.find('/', start), entry.mainFile.size());
        if (end > start) file /= entry.mainFile.substr(start, end - start);
        start = end + 1;
    }
    return file;
}

void SdkBundleStore::setStatus(const std::string& id, SdkStatus status) {
    SdkStatuses next = statuses_.get();
    const auto it =
        std::find_if(next.begin(), next.end(), [&](const auto& item) { return item.first == id; });
    if (it != next.end())
        it->second = status;
    else
        next.emplace_back(id, status);
    statuses_.set(std::move(next));
}

boost::asio::awaitable<bool> SdkBundleStore::ensureBundle(SdkEntry entry) {
    setStatus(entry.id, SdkStatus::unknown);
    // Without a folder of its own, the bundle would be unpacked over every other one.
    const std::string folder = entry.bundleFolder();
    if (folder.empty() || folder == "." || folder == ".." || folder.starts_with(scratchPrefix) ||
        folder.starts_with(previousPrefix) || folder.starts_with(stagedPrefix)) {
        log_.error(entry.id + ": no bundle folder in local_path \"" + entry.localPath + "\"");
        setStatus(entry.id, SdkStatus::error);
        co_return false;
    }
    std::string failure;
    // What a library throws on the way (a file-system call, the worker) ends the update the
    // same way as a failed step.
    try {
        auto updated = co_await update(entry);
        if (updated) co_return *updated;
        failure = std::move(updated.error().text);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    log_.error(entry.id + ": " + failure);
    std::error_code ec;
    const bool indexExists = fs::exists(indexFile(entry), ec);
    setStatus(entry.id, indexExists ? SdkStatus::ready : SdkStatus::error);
    co_return indexExists;
}

boost::asio::awaitable<Result<bool>> SdkBundleStore::update(const SdkEntry& entry) {
    removeLeftovers();
    adoptStaged(entry);
    std::error_code ec;
    const bool indexExists = fs::exists(indexFile(entry), ec);
    const auto check = co_await etagWithinBudget(entry, indexExists);
    if (!check) {
        setStatus(entry.id, SdkStatus::ready);
        co_return true;
    }
    const auto& remote = *check;
    const auto stored = storedEtag(entry.id);
    if (!stored) co_return std::unexpected(stored.error());
    if ((!remote || remote == *stored) && indexExists) {
        setStatus(entry.id, SdkStatus::ready);
        co_return true;
    }
    // An update that failed its first run is not fetched again until the CDN has another one.
    if (const Json record = storedRecord(entry.id);
        remote && indexExists && record.contains("failedEtag") && record["failedEtag"] == *remote) {
        log_.info("Not downloading " + entry.id + " " + *remote + " again: it failed its first run");
        setStatus(entry.id, SdkStatus::ready);
        co_return true;
    }
    setStatus(entry.id, SdkStatus::downloading);
    const auto archive = co_await download(entry);
    if (!archive) {
        setStatus(entry.id, indexExists ? SdkStatus::ready : SdkStatus::error);
        co_return indexExists;
    }
    setStatus(entry.id, SdkStatus::extracting);
    // Checked before a single entry is unpacked; what is unpacked is the file that was checked.
    const auto trusted = co_await verify(entry, *archive);
    if (!trusted) {
        log_.error("Signature check failed for " + entry.id, trusted.error().text);
        std::error_code ignored;
        fs::remove(*archive, ignored);
        setStatus(entry.id, indexExists ? SdkStatus::ready : SdkStatus::error);
        co_return indexExists;
    }
    const Json before = storedRecord(entry.id);
    const auto unpacked = co_await unpack(entry, *archive);
    if (!unpacked) co_return std::unexpected(unpacked.error());
    Json record = Json::object();
    if (remote) record["etag"] = *remote;
    record["updatedAt"] = localIsoText(clock_.now());
    // Kept so that an older signed bundle is refused later, also after a start without an ETag.
    if (*trusted) record["trustedComment"] = **trusted;
    if (*unpacked) {
        // What a roll-back restores. The bundle stays on trial until its page works, across starts:
        // a client closed during the first run still knows the way back at the next.
        Json previous = Json::object();
        for (const char* key : {"etag", "trustedComment"})
            if (const auto it = before.find(key); it != before.end()) previous[key] = *it;
        record["previous"] = std::move(previous);
        record["onTrial"] = true;
    }
    if (remote || *trusted || *unpacked)
        if (auto written = writeRecord(entry.id, std::move(record)); !written)
            co_return std::unexpected(written.error());
    setStatus(entry.id, SdkStatus::ready);
    co_return true;
}

boost::asio::awaitable<void> SdkBundleStore::ensureAll(std::vector<SdkEntry> entries) {
    for (auto& entry : entries) co_await ensureBundle(std::move(entry));
}

boost::asio::awaitable<std::optional<std::string>> SdkBundleStore::remoteEtag(const SdkEntry& entry) {
    HttpRequest request;
    request.method = "HEAD";
    request.url = entry.remoteUrl();
    request.accept = below400;
    const auto response = co_await client_.request(std::move(request));
    std::string failure;
    if (!response) {
        failure = response.error().message;
    } else {
        for (const auto& [name, values] : response->headers) {
            if (name != "etag") continue;
            if (values.size() == 1) co_return values.front();
            failure = "more than one ETag header";
        }
        if (failure.empty()) co_return std::nullopt;
    }
    log_.warn("ETag check failed for " + entry.id + ": " + failure);
    co_return std::nullopt;
}

// A silent network would hold the start for the HEAD's connect time-out although the bundle on
// disk could serve at once.
boost::asio::awaitable<std::optional<SdkBundleStore::EtagAnswer>> SdkBundleStore::etagWithinBudget(
    const SdkEntry& entry, bool indexExists) {
    if (!indexExists || budget_ == nullptr || !budget_->enabled()) {
        auto remote = co_await remoteEtag(entry);
        co_return std::optional<EtagAnswer>(std::in_place, std::move(remote));
    }
    // The same bundle again in this run (ensureAll after the shell's own ensureBundle): the check
    // that is still out answers for both.
    if (checksInBackground_.contains(entry.id)) co_return std::nullopt;
    auto check = std::make_shared<EtagCheck>();
    budget_->tasks().spawn(checkInBackground(entry, check));
    const bool waits = !budget_->silent();
    if (!check->answer) co_await budget_->wait(check->wake);
    if (check->answer) co_return check->answer;
    check->handedOver = true;
    checksInBackground_.insert(entry.id);
    log_.info("No ETag answer for " + entry.id + " " + budget_->waited(waits) +
              ": the bundle on disk is used; bundle check continues in the background");
    co_return std::nullopt;
}

boost::asio::awaitable<void> SdkBundleStore::checkInBackground(SdkEntry entry,
                                                               std::shared_ptr<EtagCheck> check) {
    auto remote = co_await remoteEtag(entry);
    if (!check->handedOver) {
        check->answer = std::move(remote);
        if (check->wake) check->wake();
        co_return;
    }
    budget_->answered();
    // What a library throws on the way ends only this check; the bundle in use stays.
    try {
        co_await stageForNextStart(entry, remote);
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::operation_aborted) throw;  // the client is stopping
        log_.error(entry.id + ": " + e.what());
    } catch (const std::exception& e) {
        log_.error(entry.id + ": " + e.what());
    }
    checksInBackground_.erase(entry.id);
}

// The page already runs from the bundle on disk: swapping files under it would mix two versions
// of its code, so the new one is only made ready here, verified and unpacked like any update.
boost::asio::awaitable<void> SdkBundleStore::stageForNextStart(const SdkEntry& entry,
                                                               const EtagAnswer& remote) {
    const auto stored = storedEtag(entry.id);
    if (!stored) {
        log_.error(entry.id + ": " + stored.error().text);
        co_return;
    }
    if (!remote || remote == *stored) co_return;
    log_.info("Bundle " + entry.id + " changed on the CDN: preparing it for the next start");
    const auto archive = co_await download(entry);
    if (!archive) co_return;
    const auto trusted = co_await verify(entry, *archive);
    if (!trusted) {
        log_.error("Signature check failed for " + entry.id, trusted.error().text);
        std::error_code ignored;
        fs::remove(*archive, ignored);
        co_return;
    }
    if (auto unpacked = co_await unpack(stagedEntry(entry), *archive); !unpacked) {
        log_.error(entry.id + ": " + unpacked.error().text);
        co_return;
    }
    Json record = {{"etag", *remote}, {"updatedAt", localIsoText(clock_.now())}};
    if (*trusted) record["trustedComment"] = **trusted;
    if (auto written =
            storage_.writeRawRecord(StorageNamespace::global, std::string(stagedEtagKey) + entry.id, record);
        !written) {
        log_.error(entry.id + ": " + written.error().text);
        co_return;
    }
    log_.info("Bundle " + entry.id + " is ready for the next start");
}

void SdkBundleStore::adoptStaged(const SdkEntry& entry) {
    // Only before the bundle's first use in this run: later calls may come while its page runs.
    if (!seen_.insert(entry.id).second) return;
    const SdkEntry staged = stagedEntry(entry);
    const std::string key = std::string(stagedEtagKey) + entry.id;
    std::error_code ec;
    if (!fs::exists(bundleRoot(staged), ec)) return;
    Json prepared;
    if (auto record = storage_.readRecord(StorageNamespace::global, key);
        record && *record && (*record)->is_object())
        prepared = std::move(**record);
    const bool hasEtag = prepared.is_object() && prepared.contains("etag") && prepared["etag"].is_string();
    // Without its ETag record the staging did not finish: the next check fetches it again.
    if (hasEtag && fs::exists(indexFile(staged), ec)) {
        if (const auto failed = swapDirectoryInto(bundleRoot(staged), bundleRoot(entry)))
            log_.error(entry.id + ": cannot put the prepared bundle in place: " + failed.message());
        else if (auto written = writeRecord(entry.id, std::move(prepared)); !written)
            log_.error(entry.id + ": " + written.error().text);
        else
            log_.info("Bundle " + entry.id + " prepared on the last run is now in use");
    }
    fs::remove_all(bundleRoot(staged), ec);  // what failed, or after the swap the old bundle
    (void)storage_.deleteRecord(StorageNamespace::global, key);
}

SdkEntry SdkBundleStore::stagedEntry(const SdkEntry& entry) const {
    SdkEntry staged = entry;
    staged.localPath = "static-sdk-assets/" + std::string(stagedPrefix) + entry.bundleFolder();
    return staged;
}

Result<std::optional<std::string>> SdkBundleStore::storedEtag(const std::string& id) {
    auto record = storage_.readRecord(StorageNamespace::global, "sdk-etag-" + id);
    if (!record) return fail(std::move(record.error().text));
    if (!*record || !(*record)->is_object()) return std::nullopt;
    const auto etag = (*record)->find("etag");
    if (etag == (*record)->end() || !etag->is_string()) return std::nullopt;
    return etag->get<std::string>();
}

boost::asio::awaitable<std::optional<fs::path>> SdkBundleStore::download(const SdkEntry& entry) {
    const std::string url = entry.remoteUrl();
    // Bundles are code that the web view runs: they come only over verified TLS.
    if (!isHttps(url)) {
        log_.error("Download failed for " + entry.id, "not an HTTPS URL: " + url);
        co_return std::nullopt;
    }
    const fs::path file = storage_.root() / "static-sdk-assets" /
                          (std::string(scratchPrefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(++nextScratch_) + ".zip");
    const auto response = co_await client_.download(
        url, file, {}, [](long status) { return status >= 200 && status <= 299; }, nullptr);
    if (!response) {
        log_.error("Download failed for " + entry.id, response.error().message);
        co_return std::nullopt;
    }
    std::error_code ec;
    if (response->status != 200 || fs::file_size(file, ec) == 0) {
        fs::remove(file, ec);
        co_return std::nullopt;
    }
    co_return file;
}

boost::asio::awaitable<Result<std::optional<std::string>>> SdkBundleStore::verify(const SdkEntry& entry,
                                                                                  const fs::path& archive) {
    if (!trust_.required) co_return std::nullopt;
    if (!trustReported_) {
        trustReported_ = true;
        for (const auto& key : trust_.unusable) log_.error("Not a minisign public key in the build: " + key);
    }
    // A minisign signature is a few hundred bytes: anything far larger is refused unread.
    constexpr std::size_t signatureLimit = 64 * 1024;
    const auto signature = co_await client_.get(
        entry.remoteUrl() + ".minisig", [](long status) { return status >= 200 && status <= 299; },
        signatureLimit);
    if (!signature) co_return fail("no signature (" + signature.error().message + ")");
    // The archive's hash is a read of the whole file: off the event loop, like the unpacking.
    auto job = [trust = trust_, archive, text = signature->body, id = entry.id,
                installed = installedTimestamp(entry.id)] {
        return detail::checkBundleSignature(trust, archive, text, id, installed);
    };
    auto checked = co_await onWorker(workers_, std::move(job));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return std::move(*checked);
}

Json SdkBundleStore::storedRecord(const std::string& id) {
    auto record = storage_.readRecord(StorageNamespace::global, "sdk-etag-" + id);
    if (!record || !*record || !(*record)->is_object()) return Json::object();
    return std::move(**record);
}

std::optional<std::int64_t> SdkBundleStore::installedTimestamp(const std::string& id) {
    const Json record = storedRecord(id);
    const auto comment = record.find("trustedComment");
    if (comment == record.end() || !comment->is_string()) return std::nullopt;
    const auto stamp = detail::BundleStamp::parse(comment->get<std::string>());
    if (!stamp) return std::nullopt;
    return stamp->timestamp;
}

boost::asio::awaitable<Result<bool>> SdkBundleStore::unpack(const SdkEntry& entry, const fs::path& archive) {
    const fs::path target = bundleRoot(entry);
    const fs::path incoming =
        target.parent_path() /
        (std::string(scratchPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++nextScratch_));
    // The worker gets its own copies and gives back the whole outcome.
    auto job = [archive, incoming, target, previous = previousRoot(entry)] {
        return detail::unpackBundle(archive, incoming, target, previous);
    };
    auto unpacked = co_await onWorker(workers_, std::move(job));
    if (!unpacked) co_return fail(std::move(unpacked.error().text));
    co_return *unpacked;
}

bool SdkBundleStore::onTrial(const std::string& id) {
    const Json record = storedRecord(id);
    const auto trial = record.find("onTrial");
    return trial != record.end() && *trial == true;
}

void SdkBundleStore::confirm(const std::string& id) {
    Json record = storedRecord(id);
    if (!record.contains("onTrial")) return;
    record.erase("onTrial");
    record.erase("previous");
    if (auto written = writeRecord(id, std::move(record)); !written)
        log_.error("Cannot keep the update of " + id, written.error().text);
}

boost::asio::awaitable<bool> SdkBundleStore::rollBack(SdkEntry entry) {
    if (!onTrial(entry.id)) co_return false;
    Json record = storedRecord(entry.id);
    const fs::path target = bundleRoot(entry);
    const fs::path previous = previousRoot(entry);
    // The previous generation goes back in one step; the failed one, now in its place, goes.
    auto job = [target, previous]() -> std::error_code {
        std::error_code ec;
        if (!fs::is_directory(previous, ec))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        if (auto swapped = swapDirectoryInto(previous, target)) return swapped;
        fs::remove_all(previous, ec);
        return {};
    };
    if (const auto failed = co_await onWorker(workers_, std::move(job))) {
        log_.error("Roll-back of " + entry.id + " failed", failed.message());
        // Tried once: the bundle in place stays, as it would without a previous generation.
        record.erase("onTrial");
        if (auto written = writeRecord(entry.id, std::move(record)); !written)
            log_.error("Roll-back of " + entry.id, written.error().text);
        co_return false;
    }
    Json restored = Json::object();
    if (const auto old = record.find("previous"); old != record.end() && old->is_object()) restored = *old;
    restored["updatedAt"] = localIsoText(clock_.now());
    const auto etag = record.find("etag");
    if (etag != record.end()) restored["failedEtag"] = *etag;
    if (auto written = writeRecord(entry.id, std::move(restored)); !written)
        log_.error("Roll-back of " + entry.id, written.error().text);
    log_.warn(
        "Rolled back " + entry.id + " to its previous bundle: the update " +
        (etag != record.end() && etag->is_string() ? etag->get<std::string>() : std::string("without ETag")) +
        " failed its first run");
    co_return true;
}

Result<void> SdkBundleStore::writeRecord(const std::string& id, Json record) {
    if (auto written = storage_.writeRawRecord(StorageNamespace::global, "sdk-etag-" + id, record); !written)
        return fail(std::move(written.error().text));
    return {};
}

// Scratch files of an earlier run that ended mid-update (a crash, a kill).
void SdkBundleStore::removeLeftovers() {
    if (leftoversRemoved_) return;
    leftoversRemoved_ = true;
    std::error_code ec;
    for (fs::directory_iterator it(storage_.root() / "static-sdk-assets", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename().string().starts_with(scratchPrefix)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
}

}  // namespace velquin
