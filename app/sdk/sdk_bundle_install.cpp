// The one way a generation of a bundle goes into use: unpacked beside the bundle, recorded,
// swapped in, the old one kept for a roll-back.
#include <unistd.h>

#include <cstdio>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/worker.hpp"
#include "sdk/detail/bundle_paths.hpp"
#include "sdk/detail/bundle_record.hpp"
#include "sdk/detail/bundle_unpack.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace fs = std::filesystem;
using namespace detail::bundlePaths;

namespace {

std::string localIsoText(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() % 1000000;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
    return text;
}

}  // namespace

boost::asio::awaitable<Result<void>> SdkBundleStore::install(const SdkEntry& entry, const fs::path& archive,
                                                             const std::optional<std::string>& etag,
                                                             const std::optional<std::string>& trustedComment,
                                                             detail::BundleRecord& record) {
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
    if (unpacked->keptPrevious) {
        // What a roll-back restores. The bundle stays on trial until its page works, across
        // starts: a client closed during the first run still knows the way back at the next.
        record.previous = std::move(record.installed);
        record.onTrial = true;
    } else {
        record.previous.reset();
        record.onTrial = false;
    }
    record.installed = {etag, trustedComment, std::move(unpacked->manifest)};
    co_return keep(entry.id, record,
                   etag.has_value() || trustedComment.has_value() || unpacked->keptPrevious);
}

Result<void> SdkBundleStore::keep(const std::string& id, const detail::BundleRecord& record, bool pageEtag) {
    if (auto kept = records_->write(id, record); !kept) return kept;
    if (!pageEtag) return {};
    Json page = Json::object();
    if (record.installed.etag) page["etag"] = *record.installed.etag;
    page["updatedAt"] = localIsoText(clock_.now());
    if (auto written = storage_.writeRawRecord(StorageNamespace::global, "sdk-etag-" + id, page); !written)
        return fail(std::move(written.error().text));
    return {};
}

}  // namespace velquin
