#include "log/app_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "core/console.hpp"
#include "core/file_error.hpp"
#include "core/private_dir.hpp"
#include "log/log_archive.hpp"
#include "log/log_part.hpp"
#include "log/log_retention.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// The process-wide log is reached through a token of its lease: a thread using it keeps it
// alive, and destroying the log waits for such uses instead of pulling it from under them.
std::mutex currentMutex;
Lease<AppLog>::Token currentLog;

}  // namespace

AppLog::AppLog(Clock& clock, LogSeal seal, AppPaths paths)
    : clock_(clock), seal_(std::move(seal)), paths_(std::move(paths)), flushTimer_(clock.makeTimer()) {}

AppLog::~AppLog() {
    lease_.end();
}

bool AppLog::withCurrent(const std::function<void(AppLog&)>& use) {
    Lease<AppLog>::Token token;
    {
        std::lock_guard lock(currentMutex);
        token = currentLog;
    }
    auto log = token.lock();
    if (!log) return false;
    use(*log);
    return true;
}

void AppLog::setCurrent(AppLog* log) {
    std::lock_guard lock(currentMutex);
    currentLog = log != nullptr ? log->lease_.token() : Lease<AppLog>::Token();
}

void AppLog::setThreadAffinity(std::function<bool()> onOwnerThread, Poster toOwnerThread) {
    onOwnerThread_ = std::move(onOwnerThread);
    std::unique_lock lock(handOverMutex_);
    toOwnerThread_ = std::move(toOwnerThread);
}

void AppLog::closeToOtherThreads() {
    std::unique_lock lock(handOverMutex_);
    toOwnerThread_ = nullptr;
}

bool AppLog::handOver(std::function<void()> work) {
    std::shared_lock lock(handOverMutex_);
    if (!toOwnerThread_) return false;
    toOwnerThread_(std::move(work));
    return true;
}

bool AppLog::write(std::string_view tag, LogLevel level, std::string_view message) {
    std::string line = levelLine(clock_.now(), tag, level, message);
    if (!onOwnerThread()) return handOver([this, line = std::move(line)] { append(line); });
    append(line);
    return true;
}

bool AppLog::writeSection(std::string_view tag, std::string_view title) {
    std::string line = sectionLine(clock_.now(), tag, title);
    if (!onOwnerThread()) return handOver([this, line = std::move(line)] { append(line); });
    append(line);
    return true;
}

void AppLog::append(std::string_view line) {
    if (!enabled_ && pending_ >= preInitCap) return;
    const std::string today = dateKey(clock_.now());
    if (today != dateKey_) {
        dateKey_ = today;
        partNumber_ = 1;
    }
    buffer_.append(line).push_back('\n');
    pending_ += line.size() + 1;
    if (!enabled_) return;
    if (pending_ < immediateFlushAt) {
        // Each new line pushes the write back.
        flushTimer_->start(flushDelay, [this] { flush(); });
    } else {
        flush();
    }
}

fs::path AppLog::choosePartFile() {
    const fs::path dayDir = logDir_ / dateKey_;
    fs::create_directories(dayDir);
    // A part at the limit is never written again, and an existing part is never overwritten.
    for (;;) {
        fs::path part = dayDir / ("a" + std::to_string(partNumber_) + ".bin");
        std::error_code ec;
        const auto size = fs::file_size(part, ec);
        if (ec || size < partLimit) return part;
        ++partNumber_;
    }
}

void AppLog::flush() {
    // Lines stay in memory until the cipher is ready: writing them before would only lose them.
    if (!enabled_ || pending_ == 0 || !seal_.ready()) return;
    if (flushing_) {
        flushAgain_ = true;
        return;
    }
    flushing_ = true;
    flushTimer_->cancel();
    std::string taken = std::move(buffer_);
    buffer_.clear();
    pending_ = 0;
    try {
        // Appended as records, never read back: a flush costs what it writes, however large
        // the part, and a damaged part loses nothing more.
        for (const std::string_view piece : log_part::pieces(taken)) {
            const auto sealed = seal_.seal(piece);
            if (!sealed) continue;
            log_part::appendRecord(choosePartFile(), *sealed);
        }
    } catch (const std::exception&) {
        // The taken text is lost; the next lines are written normally.
    }
    flushing_ = false;
    if (flushAgain_) {
        flushAgain_ = false;
        if (pending_ > 0) flush();
    }
}

std::expected<void, LogError> AppLog::init() {
    if (enabled_) return {};
    logDir_ = paths_.supportDir / logDirName;
    // The first directory of a new installation: private from the start.
    if (auto ec = createPrivateDirectories(logDir_))
        return std::unexpected(LogError{LogError::Kind::io,
                                        filesystemErrorText("Cannot create the log directory", logDir_, ec)});
    const std::string today = dateKey(clock_.now());
    if (today != dateKey_) {
        dateKey_ = today;
        partNumber_ = 1;
    }
    enabled_ = true;
    if (pending_ > 0) flush();
    sweepOldLogDays(logDir_, clock_.now() - retention);
    return {};
}

bool AppLog::mirrorConsole(std::string_view text) {
    // The suppression flag belongs to the owner thread, so the whole step moves there.
    if (!onOwnerThread()) return handOver([this, text = std::string(text)] { mirrorConsole(text); });
    if (mirrorSuppressed_) return true;
    mirrorSuppressed_ = true;
    try {
        append(consoleMirrorLine(clock_.now(), text));
    } catch (...) {
    }
    mirrorSuppressed_ = false;
    return true;
}

void AppLog::writePanicLine(std::string_view line) {
    const int fd = ::open(panicFilePath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text(line);
    text.push_back('\n');
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::fsync(fd);
    ::close(fd);
}

bool AppLog::reportError(std::string_view label, std::string_view error, std::string_view stack, bool echo) {
    try {
        if (!onOwnerThread()) {
            return handOver([this, label = std::string(label), error = std::string(error),
                             stack = std::string(stack), echo] { reportError(label, error, stack, echo); });
        }
        const auto now = clock_.now();
        const std::string line = errorReportLine(now, label, error, stack);
        append(line);
        if (enabled_) {
            if (!lastForcedFlush_ || now - *lastForcedFlush_ >= forcedFlushSpacing) {
                lastForcedFlush_ = now;
                flush();
            }
        } else {
            writePanicLine(line);
            if (init()) flush();
        }
        if (echo) console::printRaw(errorEchoLine(label, error, stack));
    } catch (...) {
    }
    return true;
}

std::expected<bool, LogError> AppLog::shareLogs(const std::function<void(const fs::path&)>& handOver) {
    flush();
    std::error_code ec;
    if (!enabled_ || !fs::is_directory(logDir_, ec) || !containsAnyFile(logDir_)) return false;
    auto archive = writeLogArchive(logDir_, paths_.appTempDir, archivePath());
    if (!archive) return std::unexpected(archive.error());
    handOver(archivePath());
    return true;
}

}  // namespace velquin
