// An update on trial until its page works, and the way back when it does not.
#include "core/atomic_file.hpp"
#include "core/worker.hpp"
#include "sdk/detail/bundle_record.hpp"
#include "sdk/sdk_bundle_store.hpp"

namespace velquin {

namespace fs = std::filesystem;

bool SdkBundleStore::onTrial(const std::string& id) {
    const auto record = records_->read(id);
    return record && record->onTrial;
}

void SdkBundleStore::confirm(const std::string& id) {
    auto record = records_->read(id);
    if (!record || !record->onTrial) return;
    record->onTrial = false;
    record->previous.reset();
    if (auto written = records_->write(id, *record); !written)
        log_.error("Cannot keep the update of " + id, written.error().text);
}

boost::asio::awaitable<bool> SdkBundleStore::rollBack(SdkEntry entry) {
    auto read = records_->read(entry.id);
    if (!read || !read->onTrial) co_return false;
    detail::BundleRecord record = std::move(*read);
    const fs::path target = bundleRoot(entry);
    const fs::path previous = previousRoot(entry);
    // The previous generation goes back in one step, once it is found to be what was verified
    // (it lay where the page can write); the failed one, now in its place, goes.
    auto manifest = record.previous ? record.previous->manifest : std::nullopt;
    auto job = [target, previous,
                manifest]() mutable -> std::pair<std::string, std::optional<detail::BundleManifest>> {
        std::error_code ec;
        if (!fs::is_directory(previous, ec)) return {"no previous generation", std::nullopt};
        if (!manifest) return {"no record of what the previous generation held", std::nullopt};
        if (auto check = detail::checkTree(previous, *manifest); !check.matches)
            return {"the previous generation is not what was verified (" + check.difference + ")",
                    std::nullopt};
        if (auto swapped = swapDirectoryInto(previous, target)) return {swapped.message(), std::nullopt};
        fs::remove_all(previous, ec);
        return {std::string(), std::move(manifest)};
    };
    auto [failure, restoredManifest] = co_await onWorker(workers_, std::move(job));
    if (!failure.empty()) {
        log_.error("Roll-back of " + entry.id + " failed", failure);
        // Tried once: the bundle in place stays, as it would without a previous generation.
        record.onTrial = false;
        record.previous.reset();
        if (auto written = records_->write(entry.id, record); !written)
            log_.error("Roll-back of " + entry.id, written.error().text);
        co_return false;
    }
    const std::optional<std::string> failedEtag = record.installed.etag;
    detail::BundleRecord restored;
    restored.installed = std::move(*record.previous);
    restored.installed.manifest = std::move(restoredManifest);
    restored.failedEtag = failedEtag;
    if (auto written = keep(entry.id, restored); !written)
        log_.error("Roll-back of " + entry.id, written.error().text);
    log_.warn("Rolled back " + entry.id + " to its previous bundle: the update " +
              failedEtag.value_or("without ETag") + " failed its first run");
    co_return true;
}

}  // namespace velquin
