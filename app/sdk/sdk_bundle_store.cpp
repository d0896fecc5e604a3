#include "sdk/sdk_bundle_store.hpp"

#include "core/worker.hpp"
#include "sdk/detail/bundle_paths.hpp"
#include "sdk/detail/bundle_record.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace fs = std::filesystem;
using namespace detail::bundlePaths;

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
      trust_(std::move(trust)),
      records_(std::make_unique<detail::BundleRecords>([&storage] { return storage.bundleTrustDir(); })) {}

SdkBundleStore::~SdkBundleStore() = default;

fs::path SdkBundleStore::bundleRoot(const SdkEntry& entry) const {
    return storage_.namespaceDir(StorageNamespace::staticSdkAssets) / entry.bundleFolder();
}

fs::path SdkBundleStore::previousRoot(const SdkEntry& entry) const {
    return storage_.namespaceDir(StorageNamespace::staticSdkAssets) /
           (std::string(previousPrefix) + entry.bundleFolder());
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
    if (folder.empty() || folder == "." || folder == ".." || isStoreFolder(folder)) {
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
    // Only a tree that was checked this run is served; after a failure part-way, it is the one
    // the check left in place, or none.
    std::error_code ec;
    const bool indexExists = fs::exists(indexFile(entry), ec);
    setStatus(entry.id, indexExists ? SdkStatus::ready : SdkStatus::error);
    co_return indexExists;
}

boost::asio::awaitable<Result<bool>> SdkBundleStore::update(const SdkEntry& entry) {
    removeLeftovers();
    co_await adoptStaged(entry);
    auto read = records_->read(entry.id);
    // A record that cannot be read vouches for nothing: the tree on disk is then checked against
    // an empty one, which it fails, and comes again.
    if (!read) log_.warn(entry.id + ": " + read.error().text);
    detail::BundleRecord record = read ? std::move(*read) : detail::BundleRecord{};
    const bool indexExists = co_await verifiedOnDisk(entry, record);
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
    if (remote && indexExists && record.failedEtag == *remote) {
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
    auto signature = co_await fetchSignature(entry);
    // (No co_await inside a conditional expression: GCC 12 destroys its result twice.)
    Result<std::optional<std::string>> trusted = std::unexpected(Error{});
    if (signature)
        trusted = co_await verify(entry, *archive, std::move(*signature), record);
    else
        trusted = std::unexpected(signature.error());
    if (!trusted) {
        log_.error("Signature check failed for " + entry.id, trusted.error().text);
        std::error_code ignored;
        fs::remove(*archive, ignored);
        setStatus(entry.id, indexExists ? SdkStatus::ready : SdkStatus::error);
        co_return indexExists;
    }
    // A tree that failed its check is gone: nothing of it is kept as the way back (its
    // signature timestamp stays the floor for the next).
    if (!indexExists) record.installed.manifest.reset();
    if (auto installed = co_await install(entry, *archive, remote, *trusted, record); !installed)
        co_return std::unexpected(installed.error());
    setStatus(entry.id, SdkStatus::ready);
    co_return true;
}

boost::asio::awaitable<void> SdkBundleStore::ensureAll(std::vector<SdkEntry> entries) {
    for (auto& entry : entries) co_await ensureBundle(std::move(entry));
}

boost::asio::awaitable<bool> SdkBundleStore::verifiedOnDisk(const SdkEntry& entry,
                                                            detail::BundleRecord& record) {
    std::error_code ec;
    const fs::path root = bundleRoot(entry);
    if (!fs::exists(root, ec) && !fs::is_symlink(root, ec)) co_return false;
    std::string difference;
    if (!record.installed.manifest) {
        difference = "no record of what its verified archive held";
    } else {
        // A stat per file when nothing changed, on the loop like the rest of the start (a
        // portal's few hundred files take about a millisecond); only a file whose identity
        // changed is read and hashed.
        detail::BundleManifest manifest = *record.installed.manifest;
        const auto check = detail::checkTree(root, manifest);
        if (check.matches) {
            if (check.identitiesChanged) {
                record.installed.manifest = std::move(manifest);
                if (auto kept = records_->write(entry.id, record); !kept)
                    log_.warn(entry.id + ": " + kept.error().text);
            }
            co_return fs::exists(indexFile(entry), ec);
        }
        difference = std::move(check.difference);
    }
    log_.error("The bundle " + entry.id + " on disk is not what was verified (" + difference +
               "): it is not served, and is downloaded again");
    // Renamed out of the way first, so that no request finds half of it.
    const fs::path aside =
        root.parent_path() / (std::string(scratchPrefix) + "rejected-" + entry.bundleFolder());
    fs::remove_all(aside, ec);
    fs::rename(root, aside, ec);
    if (ec) fs::remove_all(root, ec);
    fs::remove_all(aside, ec);
    co_return false;
}

// Scratch files of an earlier run that ended mid-update (a crash, a kill), and bundles an
// earlier version prepared unpacked for its next start.
void SdkBundleStore::removeLeftovers() {
    if (leftoversRemoved_) return;
    leftoversRemoved_ = true;
    std::error_code ec;
    for (fs::directory_iterator it(storage_.namespaceDir(StorageNamespace::staticSdkAssets), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(scratchPrefix) || name.starts_with(legacyStagedPrefix)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace velquin
