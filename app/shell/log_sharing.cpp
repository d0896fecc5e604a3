/*
 * Builds the archive behind "Share logs" in two stages: a snapshot of paths and unsaved lines
 * taken from the log, then file work that needs nothing but that snapshot. An empty logDir in the
 * job is the switch between archiving the real log directory and staging the leftovers in a
 * temporary one.
 */
#include "shell/log_sharing.hpp"

#include "core/atomic_file.hpp"
#include "core/private_dir.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "log/log_archive.hpp"

namespace velquin {

namespace fs = std::filesystem;

LogShareJob prepareLogShare(AppLog& log, const CryptoService& crypto) {
    log.flush();
    LogShareJob job;
    job.tempDir = log.paths().appTempDir;
    job.archive = log.archivePath();
    if (log.enabled()) {
        job.logDir = log.logDir();
        return job;
    }
    job.dateKey = log.currentDateKey();
    job.panicFile = log.panicFilePath();
    // If encryption fails, unsavedPart stays unset and the panic file alone may still be shared.
    if (crypto.initialised() && !log.buffered().empty())
        if (auto sealed = crypto.encryptText(log.buffered())) job.unsavedPart = std::move(*sealed);
    return job;
}

std::expected<bool, LogError> LogShareJob::run() const {
    auto ioError = [](std::string text) {
        return std::unexpected(LogError{LogError::Kind::io, std::move(text)});
    };
    // The staging steps use the file-system library's throwing calls: their failure is reported
    // in the library's own words.
    try {
        // Filled by the calls that must not throw: a path that does not exist then simply counts
        // as absent.
        std::error_code ec;
        if (!logDir.empty()) {
            if (!fs::is_directory(logDir, ec) || !containsAnyFile(logDir)) return false;
            if (auto written = writeLogArchive(logDir, tempDir, archive); !written)
                return std::unexpected(written.error());
            return true;
        }
        // The log directory could not be made: the same layout, gathered in the private
        // temporary directory.
        if (auto failed = ensurePrivateDirectory(tempDir))
            return ioError("temporary directory: " + failed.message());
        const fs::path staging = tempDir / "unsaved-log";
        // Leftovers of an earlier attempt would otherwise end up in this archive.
        fs::remove_all(staging);
        fs::create_directories(staging);
        if (unsavedPart && !dateKey.empty()) {
            fs::create_directories(staging / dateKey);
            if (auto failed = writeFileAtomically(staging / dateKey / "a1.bin", *unsavedPart))
                return ioError("cannot write the unsaved log: " + failed.message());
        }
        if (fs::is_regular_file(panicFile, ec)) fs::copy_file(panicFile, staging / panicFile.filename());
        if (!containsAnyFile(staging)) return false;
        auto written = writeLogArchive(staging, tempDir, archive);
        // The result is examined only after this clean-up, so the staging copy goes on failure
        // too; the non-throwing form keeps a failed removal from turning a finished archive into
        // an error.
        fs::remove_all(staging, ec);
        if (!written) return std::unexpected(written.error());
        return true;
    } catch (const std::exception& e) {
        return ioError(e.what());
    }
}

}  // namespace velquin
