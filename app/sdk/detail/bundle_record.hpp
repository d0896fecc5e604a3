#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "sdk/detail/bundle_manifest.hpp"

namespace velquin::detail {

// One unpacked generation of a bundle: the ETag it came under, the trusted comment its signature
// vouched for (none in an unsigned build) and what its verified archive held.
struct BundleGeneration {
    std::optional<std::string> etag;
    std::optional<std::string> trustedComment;
    std::optional<BundleManifest> manifest;

    // The signature timestamp of its trusted comment.
    std::optional<std::int64_t> timestamp() const;
};

// The bundle store's trust state of one bundle. It lies where no action of the page reaches
// (not in a storage namespace, refused to the file actions and the file routes): a page that
// could change it could bring back an older signed bundle or have its own files served as the
// portal. The page's ETag record ("sdk-etag-<id>", {etag, updatedAt}) is written beside it as
// before and decides only whether the CDN is asked for the archive.
struct BundleRecord {
    BundleGeneration installed;
    // The generation before the last update, kept while that update is on trial.
    std::optional<BundleGeneration> previous;
    bool onTrial = false;
    // An update that failed its first run: not downloaded again until the CDN has another.
    std::optional<std::string> failedEtag;
    // A changed bundle found by a background check, whose archive and signature wait beside the
    // record for the next start.
    std::optional<std::string> stagedEtag;
};

// Reads and writes the records, one file per bundle below `dir`, and names the files of a
// staged archive. Any thread; one writer per bundle at a time.
class BundleRecords {
  public:
    // `dir` is asked each time: the storage may learn its root after the store is made.
    explicit BundleRecords(std::function<std::filesystem::path()> dir) : dir_(std::move(dir)) {}

    // An empty record when there is none; an error when it cannot be read or is damaged.
    Result<BundleRecord> read(const std::string& id) const;
    Result<void> write(const std::string& id, const BundleRecord& record) const;

    std::filesystem::path stagedArchive(const std::string& id) const;
    std::filesystem::path stagedSignature(const std::string& id) const;
    std::filesystem::path dir() const { return dir_(); }

  private:
    std::filesystem::path fileOf(const std::string& id, std::string_view suffix) const;
    std::function<std::filesystem::path()> dir_;
};

}  // namespace velquin::detail
