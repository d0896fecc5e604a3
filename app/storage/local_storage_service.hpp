#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/scratch_journal.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "storage/storage_namespace.hpp"

namespace velquin {

class CryptoService;

// Why a record or a downloaded file could not be read or written; `text` is what the page or
// the log gets.
struct StorageError {
    enum class Kind {
        notInitialised,
        io,      // the file system refused (text from fileSystemError or the scratch journal)
        sealing  // the record could not be encrypted
    };
    Kind kind;
    std::string text;
    bool operator==(const StorageError&) const = default;
};

// Encrypted JSON records per namespace (and project) below the application support directory S,
// and where the plain files of a namespace lie. Records are replaced as a whole through a
// temporary file and a rename, so a crash leaves the old record or the new one.
// Logic thread only. Operations other than init() and recordFilePath() fail with
// `notInitialisedError` before init().
class LocalStorageService {
  public:
    static constexpr std::string_view notInitialisedError =
        "LocalStorageService not initialized. Call LocalStorageService.instance.init() first.";
    static constexpr std::string_view downloadRootKey = "download_root";

    LocalStorageService(Clock& clock, const CryptoService& crypto,
                        ComponentLogger log = ComponentLogger(logName::storage));

    // Creates the namespace directories below `root`. Harmless once done.
    std::expected<void, StorageError> init(const std::filesystem::path& root);
    bool initialised() const { return initialised_; }
    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path recordFilePath(StorageNamespace ns, std::string_view key) const;

    // nullopt when there is no record or it cannot be read (logged).
    std::expected<std::optional<Json>, StorageError> readRecord(StorageNamespace ns, std::string_view key);
    // The "data" of a global record, or the whole record when it has none.
    std::expected<std::optional<Json>, StorageError> readRecordData(std::string_view key);
    // Keeps the record's createdAt; etag is stored only when given.
    std::expected<void, StorageError> writeRecord(StorageNamespace ns, std::string_view key, const Json& data,
                                                  const std::optional<std::string>& etag);
    std::expected<void, StorageError> writeRawRecord(StorageNamespace ns, std::string_view key,
                                                     const Json& object);
    std::expected<bool, StorageError> deleteRecord(StorageNamespace ns, std::string_view key);
    // Record names in one directory, in listing order.
    std::expected<std::vector<std::string>, StorageError> listKeys(StorageNamespace ns,
                                                                   std::string_view directoryKey);
    // false when the id has no usable segment.
    std::expected<bool, StorageError> clearProject(std::string_view projectId);
    void loadDownloadRoot();

    std::filesystem::path namespaceFilePath(StorageNamespace ns, std::string_view relativePath) const;
    std::filesystem::path downloadedFilesDir() const;
    std::expected<std::filesystem::path, StorageError> writeDownloadedFile(std::string_view relativePath,
                                                                           std::string_view bytes);
    // Where a downloaded file of that name goes, its folders made (for a body streamed there
    // through a scratch file, as writeDownloadedFile writes one in memory).
    std::expected<std::filesystem::path, StorageError> downloadedFileForWriting(
        std::string_view relativePath);
    std::expected<bool, StorageError> deleteDownloadedFile(std::string_view relativePath);
    const std::optional<std::filesystem::path>& downloadRoot() const { return downloadRoot_; }
    // Where a downloaded file is read from: below the download root when it is there, else below
    // S/downloaded-files, so that files saved before the root was set stay reachable.
    std::filesystem::path downloadedFileForReading(std::string_view relativePath) const;
    // The folders downloaded files may lie in: S/downloaded-files and the download root, if set.
    std::vector<std::filesystem::path> downloadFolders() const;
    std::filesystem::path namespaceDir(StorageNamespace ns) const { return root_ / directoryOf(ns); }
    std::filesystem::path bundleTrustDir() const { return root_ / bundleTrustDirectory; }
    // Whether `path` (as given, and with its links resolved) lies in the bundle store's trust
    // state, or with `orHoldsIt` also whether the trust state lies below it (a folder that a
    // deletion or a replacement would take with it). The page's file actions and the file routes
    // refuse such paths.
    bool reachesBundleTrust(const std::filesystem::path& path, bool orHoldsIt = false) const;
    // The start of the refusal's text, followed by the path.
    static constexpr std::string_view bundleTrustRefusal =
        "Refusing to touch the bundle store's trust state: ";
    // Where temporary files beside their targets are noted; closed before init().
    const ScratchJournal& scratch() const { return scratch_; }

  private:
    // Writes a record's JSON text in pieces to the sink it is given.
    using JsonWriter = std::function<void(const std::function<void(std::string_view)>&)>;
    std::expected<void, StorageError> writeSealed(StorageNamespace ns, std::string_view key,
                                                  const JsonWriter& writeJson);
    static std::filesystem::path filePathBelow(std::filesystem::path base, StorageNamespace ns,
                                               std::string_view relativePath);

    Clock& clock_;
    const CryptoService& crypto_;
    ComponentLogger log_;
    std::filesystem::path root_;
    bool initialised_ = false;
    std::optional<std::filesystem::path> downloadRoot_;
    ScratchJournal scratch_;
};

// "<operation>, path = '<path>' (OS Error: <text>, errno = <n>)".
std::string fileSystemError(std::string_view operation, const std::filesystem::path& path,
                            const std::error_code& ec);

}  // namespace velquin
