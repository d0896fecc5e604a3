#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/channels.hpp"
#include "core/clock.hpp"
#include "core/lease.hpp"
#include "core/settings.hpp"
#include "log/log_error.hpp"
#include "log/log_format.hpp"

namespace velquin {

// How log parts are sealed on disk. The cipher belongs to a layer above the log, so the log
// takes it as functions. Any thread.
struct LogSeal {
    // false until the cipher can be used: lines wait in memory rather than being lost.
    std::function<bool()> ready;
    std::function<std::optional<std::string>(std::string_view plain)> seal;
    std::function<std::optional<std::string>(std::string_view sealed)> open;
};

// The one log of the library. Lines collect in memory and are written, encrypted, to daily part
// files below S/k9m2x7f4/YYMMDD/aN.bin: 5 s after the last line, at once when 32,768 characters
// are pending, at once for an error report (at most once a second), and on request.
//
// Logic thread, except write()/writeSection()/reportError()/mirrorConsole(), which hand lines
// from other threads to the logic thread when a thread affinity is set, until the log is closed
// to other threads.
class AppLog {
  public:
    static constexpr std::string_view logDirName = "k9m2x7f4";
    static constexpr std::string_view panicFileName = "qv_app_panic.log";
    static constexpr std::string_view archiveName = "logs.zip";
    static constexpr std::size_t preInitCap = 65'536;
    static constexpr std::size_t immediateFlushAt = 32'768;
    static constexpr std::uintmax_t partLimit = 524'288;
    static constexpr std::chrono::milliseconds flushDelay{5'000};
    static constexpr std::chrono::microseconds forcedFlushSpacing{1'000'000};
    static constexpr std::chrono::hours retention{14 * 24};

    AppLog(Clock& clock, LogSeal seal, AppPaths paths);
    ~AppLog();

    // Any thread: runs `use` with the process-wide log, which stays alive meanwhile; false when
    // none is installed. `use` must not install or remove the log.
    static bool withCurrent(const std::function<void(AppLog&)>& use);
    // Installs the process-wide log (nullptr removes it). Destroying the log waits for the uses
    // in flight.
    static void setCurrent(AppLog* log);

    // Lines written from other threads are posted to the owner thread.
    void setThreadAffinity(std::function<bool()> onOwnerThread, Poster toOwnerThread);
    // Owner thread: from now on lines of other threads are refused (their calls return false).
    // Waits for the calls in flight, so the lines handed over before are already queued on the
    // owner thread, ahead of anything it posts afterwards (the last flush).
    void closeToOtherThreads();

    // These return false when a line of another thread was refused: the log is closed.
    bool write(std::string_view tag, LogLevel level, std::string_view message);
    bool writeSection(std::string_view tag, std::string_view title);

    // The single entry into the buffer. Never fails.
    void append(std::string_view line);
    // Writes the pending text to the current part file. Failures lose the taken text.
    void flush();
    // Creates the log directory and starts writing; fails when the directory cannot be made.
    // Harmless once done.
    std::expected<void, LogError> init();
    bool mirrorConsole(std::string_view text);
    // Never throws.
    bool reportError(std::string_view label, std::string_view error, std::string_view stack = {},
                     bool echo = true);
    // Builds logs.zip of the log directory and hands its path to `handOver`. false when there is
    // nothing to share; an error text when the archive cannot be made.
    std::expected<bool, LogError> shareLogs(
        const std::function<void(const std::filesystem::path&)>& handOver);

    bool enabled() const { return enabled_; }
    std::size_t pending() const { return pending_; }
    const std::string& buffered() const { return buffer_; }
    int partNumber() const { return partNumber_; }
    const std::string& currentDateKey() const { return dateKey_; }
    const std::filesystem::path& logDir() const { return logDir_; }
    const AppPaths& paths() const { return paths_; }
    std::filesystem::path archivePath() const { return paths_.appTempDir / archiveName; }
    std::filesystem::path panicFilePath() const { return paths_.systemTempDir / panicFileName; }

    // Lets a caller keep an error dump out of the log (the toolkit's own console output).
    void setMirrorSuppressed(bool suppressed) { mirrorSuppressed_ = suppressed; }

  private:
    bool onOwnerThread() const { return !onOwnerThread_ || onOwnerThread_(); }
    // Other threads: posts `work` to the owner thread; false once the log is closed to them.
    bool handOver(std::function<void()> work);
    void writePanicLine(std::string_view line);
    std::filesystem::path choosePartFile();

    Clock& clock_;
    LogSeal seal_;
    AppPaths paths_;
    std::function<bool()> onOwnerThread_;
    std::shared_mutex handOverMutex_;
    Poster toOwnerThread_;  // empty once closed to other threads

    bool enabled_ = false;
    std::filesystem::path logDir_;
    std::string dateKey_;
    int partNumber_ = 1;
    std::string buffer_;
    std::size_t pending_ = 0;
    std::unique_ptr<Timer> flushTimer_;
    bool flushing_ = false;
    bool flushAgain_ = false;
    std::optional<std::chrono::system_clock::time_point> lastForcedFlush_;
    bool mirrorSuppressed_ = false;
    // Last: other threads reach the log through AppLog::withCurrent() until it is destroyed.
    Lease<AppLog> lease_{*this};
};

}  // namespace velquin
