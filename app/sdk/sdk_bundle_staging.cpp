// A bundle on disk serves at once when the ETag check is slow; a change the check finds later
// waits, downloaded and checked, for the next start, and goes into use there as any update.
#include <boost/system/system_error.hpp>

#include "core/atomic_file.hpp"
#include "core/network_budget.hpp"
#include "core/own_file.hpp"
#include "core/private_dir.hpp"
#include "sdk/detail/bundle_record.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t signatureLimit = 64 * 1024;

}  // namespace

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
// of its code. The archive and its signature wait beside the trust state, where the page cannot
// change them; the next start checks them again and installs them as any update.
boost::asio::awaitable<void> SdkBundleStore::stageForNextStart(const SdkEntry& entry,
                                                               const EtagAnswer& remote) {
    const auto stored = storedEtag(entry.id);
    auto record = records_->read(entry.id);
    if (!stored || !record) {
        log_.error(entry.id + ": " + (!stored ? stored.error().text : record.error().text));
        co_return;
    }
    if (!remote || remote == *stored) co_return;
    if (record->failedEtag == *remote) {
        log_.info("Not preparing " + entry.id + " " + *remote + ": it failed its first run");
        co_return;
    }
    log_.info("Bundle " + entry.id + " changed on the CDN: preparing it for the next start");
    if (const auto made = createPrivateDirectories(records_->dir())) {
        log_.error(entry.id + ": cannot make " + records_->dir().string() + ": " + made.message());
        co_return;
    }
    dropStaged(entry.id);
    const auto archive = co_await download(entry, records_->stagedArchive(entry.id));
    if (!archive) co_return;
    auto signature = co_await fetchSignature(entry);
    // (No co_await inside a conditional expression: GCC 12 destroys its result twice.)
    Result<std::optional<std::string>> trusted = std::unexpected(Error{});
    if (signature)
        trusted = co_await verify(entry, *archive, *signature, *record);
    else
        trusted = std::unexpected(signature.error());
    if (!trusted) {
        log_.error("Signature check failed for " + entry.id, trusted.error().text);
        dropStaged(entry.id);
        co_return;
    }
    if (const auto failed = writeFileAtomically(records_->stagedSignature(entry.id), *signature)) {
        log_.error(entry.id + ": cannot keep the signature: " + failed.message());
        dropStaged(entry.id);
        co_return;
    }
    // The run may have changed the record meanwhile (a confirmed trial): read it again.
    auto latest = records_->read(entry.id);
    if (!latest) co_return log_.error(entry.id + ": " + latest.error().text);
    latest->stagedEtag = *remote;
    if (auto written = records_->write(entry.id, *latest); !written) {
        log_.error(entry.id + ": " + written.error().text);
        co_return;
    }
    log_.info("Bundle " + entry.id + " is ready for the next start");
}

boost::asio::awaitable<void> SdkBundleStore::adoptStaged(const SdkEntry& entry) {
    // Only before the bundle's first use in this run: later calls may come while its page runs.
    if (!seen_.insert(entry.id).second) co_return;
    std::error_code ec;
    const fs::path archive = records_->stagedArchive(entry.id);
    auto read = records_->read(entry.id);
    if (!read) co_return;
    detail::BundleRecord record = std::move(*read);
    const auto etag = std::exchange(record.stagedEtag, std::nullopt);
    // Without its ETag in the record the staging did not finish: the next check fetches it again.
    if (!etag || !fs::exists(archive, ec)) {
        dropStaged(entry.id);
        if (etag) (void)records_->write(entry.id, record);
        co_return;
    }
    // Checked as at its download: the trust state's signature may have been kept by a build with
    // other keys, and a newer bundle may have been installed since.
    auto signature = trust_.required ? readOwnFile(records_->stagedSignature(entry.id), signatureLimit)
                                     : std::expected<std::string, std::error_code>(std::string());
    Result<std::optional<std::string>> trusted = std::unexpected(Error{});
    if (signature)
        trusted = co_await verify(entry, archive, *signature, record);
    else
        trusted = fail("no signature kept: " + signature.error().message());
    if (!trusted) {
        log_.error("Signature check failed for " + entry.id, trusted.error().text);
    } else {
        // The tree in use becomes the way back, as before any update: only when it is whole.
        if (!co_await verifiedOnDisk(entry, record)) record.installed.manifest.reset();
        if (auto installed = co_await install(entry, archive, etag, *trusted, record); !installed)
            log_.error(entry.id + ": cannot put the prepared bundle in place: " + installed.error().text);
        else
            log_.info("Bundle " + entry.id +
                      " prepared on the last run is now in use, on trial until its page works");
    }
    dropStaged(entry.id);
    if (auto latest = records_->read(entry.id); latest && latest->stagedEtag) {
        latest->stagedEtag.reset();
        (void)records_->write(entry.id, *latest);
    }
}

void SdkBundleStore::dropStaged(const std::string& id) {
    std::error_code ec;
    fs::remove(records_->stagedArchive(id), ec);
    fs::remove(records_->stagedSignature(id), ec);
}

}  // namespace velquin
