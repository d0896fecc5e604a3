// The bundle store's requests: the ETag check, the archive and its signature, and the checks
// an archive passes before it is unpacked.
#include <unistd.h>

#include "core/worker.hpp"
#include "sdk/detail/bundle_paths.hpp"
#include "sdk/detail/bundle_record.hpp"
#include "sdk/detail/bundle_signature.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace fs = std::filesystem;
using namespace detail::bundlePaths;

namespace {

bool isHttps(const std::string& url) {
    return url.size() > 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool is2xx(long status) {
    return status >= 200 && status <= 299;
}

// A minisign signature is a few hundred bytes: anything far larger is refused unread.
constexpr std::size_t signatureLimit = 64 * 1024;

}  // namespace

// A failed request and an answer without an ETag both give nullopt, so a caller cannot tell them
// apart; stageForNextStart takes either as nothing to prepare. Only the failure is logged.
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
            // Several values leave no way to tell which one names the archive, so none is used and
            // the check counts as failed.
            if (values.size() == 1) co_return values.front();
            failure = "more than one ETag header";
        }
        if (failure.empty()) co_return std::nullopt;
    }
    log_.warn("ETag check failed for " + entry.id + ": " + failure);
    co_return std::nullopt;
}

// An error means that the record could not be read. A missing record, or one without a text ETag,
// is nullopt, which differs from whatever ETag the CDN sends and so counts as a changed bundle.
Result<std::optional<std::string>> SdkBundleStore::storedEtag(const std::string& id) {
    auto record = storage_.readRecord(StorageNamespace::global, "sdk-etag-" + id);
    if (!record) return fail(std::move(record.error().text));
    if (!*record || !(*record)->is_object()) return std::nullopt;
    const auto etag = (*record)->find("etag");
    if (etag == (*record)->end() || !etag->is_string()) return std::nullopt;
    return etag->get<std::string>();
}

// The file returned belongs to the caller, which must unpack or remove it. nullopt means there is
// nothing to use; a bad URL or a failed request has been logged by then.
boost::asio::awaitable<std::optional<fs::path>> SdkBundleStore::download(const SdkEntry& entry,
                                                                         std::optional<fs::path> target) {
    const std::string url = entry.remoteUrl();
    // Bundles are code that the web view runs: they come only over verified TLS.
    if (!isHttps(url)) {
        log_.error("Download failed for " + entry.id, "not an HTTPS URL: " + url);
        co_return std::nullopt;
    }
    // The staging passes its own target, which has to outlive this run. Otherwise the process id
    // keeps two processes apart and the counter two downloads of one process, as in
    // ".incoming-4242-1.zip"; install draws on the same counter for its scratch directories.
    const fs::path file = target ? *target
                                 : storage_.namespaceDir(StorageNamespace::staticSdkAssets) /
                                       (std::string(scratchPrefix) + std::to_string(::getpid()) + "-" +
                                        std::to_string(++nextScratch_) + ".zip");
    const auto response = co_await client_.download(url, file, {}, is2xx, nullptr);
    if (!response) {
        log_.error("Download failed for " + entry.id, response.error().message);
        co_return std::nullopt;
    }
    std::error_code ec;
    // is2xx lets through answers such as 204 or 206, which carry no archive or only a part of one,
    // so the status is narrowed to 200 here. What was written is removed, as the caller gets no
    // path to clean up.
    if (response->status != 200 || fs::file_size(file, ec) == 0) {
        fs::remove(file, ec);
        co_return std::nullopt;
    }
    co_return file;
}

// The signature lies beside the archive: for ".../portal.zip" it is ".../portal.zip.minisig". A
// build that requires no trust makes no request, and verify then returns before it looks at the
// text.
boost::asio::awaitable<Result<std::string>> SdkBundleStore::fetchSignature(const SdkEntry& entry) {
    if (!trust_.required) co_return std::string();
    const auto signature = co_await client_.get(entry.remoteUrl() + ".minisig", is2xx, signatureLimit);
    if (!signature) co_return fail("no signature (" + signature.error().message + ")");
    co_return signature->body;
}

// There are three outcomes: an error refuses the archive, a string is its verified trusted
// comment, and nullopt means that this build requires no signature. The caller passes the value on
// to install, which records it, so its timestamp becomes the lower bound for the next update.
boost::asio::awaitable<Result<std::optional<std::string>>> SdkBundleStore::verify(
    const SdkEntry& entry, const fs::path& archive, std::string signature,
    const detail::BundleRecord& record) {
    if (!trust_.required) co_return std::nullopt;
    // Unusable keys are a property of the build, not of one bundle, so they are logged at the
    // first check and not again by this store.
    if (!trustReported_) {
        trustReported_ = true;
        for (const auto& key : trust_.unusable) log_.error("Not a minisign public key in the build: " + key);
    }
    // An installation from before the trust state kept the timestamp in the page's record.
    std::optional<std::int64_t> installed = record.installed.timestamp();
    // The order of the tests matters, as each one guards the access after it. Wrapping the old
    // comment in a BundleGeneration puts it through the same parser as a new one; if it does not
    // parse, installed stays empty, as on a first installation.
    if (!installed)
        if (auto legacy = storage_.readRecord(StorageNamespace::global, "sdk-etag-" + entry.id);
            legacy && *legacy && (*legacy)->is_object() && (*legacy)->contains("trustedComment") &&
            (**legacy)["trustedComment"].is_string())
            installed =
                detail::BundleGeneration{std::nullopt, (**legacy)["trustedComment"].get<std::string>(),
                                         std::nullopt}
                    .timestamp();
    // The archive's hash is a read of the whole file: off the event loop, like the unpacking.
    auto job = [trust = trust_, archive, text = std::move(signature), id = entry.id, installed] {
        return detail::checkBundleSignature(trust, archive, text, id, installed);
    };
    // The job holds its own copies of the keys, path, signature and id, so the worker thread reads
    // no member of the store while the event loop goes on.
    auto checked = co_await onWorker(workers_, std::move(job));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return std::move(*checked);
}

}  // namespace velquin
