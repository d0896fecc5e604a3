#include "host/platform/single_instance.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/glib/glib_ptr.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace fs = std::filesystem;

namespace {

std::string uidText() {
    return std::to_string(static_cast<unsigned long>(getuid()));
}

// Why `folder` cannot hold this user's rule, or empty when it can: it must be a directory of
// this user that no one else can write to (one of ours that others could is closed first).
std::string unsafeFolder(const fs::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "not a directory";
    if (info.st_uid != getuid()) return "it belongs to user " + std::to_string(info.st_uid);
    if ((info.st_mode & 022) != 0 && chmod(folder.c_str(), 0700) != 0) return "others can write to it";
    return {};
}

// The session's folder without a bus: the runtime directory's, or, where the environment names
// none, the one the system gives this user (/run/user/<uid>), or a folder of this user's in the
// temporary directory. Empty when that folder is not safely ours (logged).
fs::path sessionFolder(std::vector<std::string>& warnings) {
    const std::string app(build::appId);
    fs::path folder;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        g_mkdir_with_parents(runtime, 0700);
        folder = fs::path(runtime) / app;
    } else if (const fs::path userRun = "/run/user/" + uidText(); unsafeFolder(userRun).empty()) {
        folder = userRun / app;
    } else {
        folder = fs::path(g_get_tmp_dir()) / (app + "-session-" + uidText());
    }
    mkdir(folder.c_str(), 0700);
    const std::string why = unsafeFolder(folder);
    if (why.empty()) return folder;
    warnings.push_back("The instance folder " + folder.string() + " is not used (" + why +
                       "): this client keeps its single-instance rule in a private folder");
    return {};
}

// A runtime folder is shared by every data directory of the user: one socket per data directory.
std::string socketName(const std::string& dataDir) {
    const GText digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, dataDir.c_str(), -1));
    return std::string(digest.get(), 16) + ".sock";
}

}  // namespace

std::string SingleInstance::canonical(const fs::path& dataDir) {
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(dataDir, ec);
    return (ec ? dataDir : path).lexically_normal().string();
}

SingleInstance::SingleInstance(fs::path dataDir, std::function<void(Handover)> activate)
    : activate_(std::move(activate)),
      listener_([this](Handover handover) { return receive(std::move(handover)); }) {
    g_mkdir_with_parents(dataDir.c_str(), 0700);
    dataDir_ = canonical(dataDir);
}

SingleInstance::~SingleInstance() {
    if (privateFolder_.empty()) return;
    std::error_code ec;
    fs::remove_all(privateFolder_, ec);
}

SingleInstance::Outcome SingleInstance::acquire(Handover start, bool sessionLock) {
    start.dataDir = dataDir_;
    sessionFolder_ = sessionFolder(warnings_);
    const fs::path dataLock = fs::path(dataDir_) / "instance.lock";
    switch (dataLock_.take(dataLock)) {
        case InstanceLock::State::held:
            break;
        case InstanceLock::State::taken:
            return handOverTo(dataLock_, start);
        case InstanceLock::State::unusable:
            // A file system without locks, a directory we cannot write: the rule cannot be
            // kept here, which is no reason not to start.
            warnings_.push_back("Single-instance lock " + dataLock.string() +
                                " not taken: " + dataLock_.why());
            break;
    }
    if (sessionLock && !sessionFolder_.empty()) {
        const fs::path lock = sessionFolder_ / "session.lock";
        switch (sessionLock_.take(lock)) {
            case InstanceLock::State::held:
                break;
            case InstanceLock::State::taken:
                return handOverTo(sessionLock_, start);
            case InstanceLock::State::unusable:
                warnings_.push_back("Single-instance lock " + lock.string() +
                                    " not taken: " + sessionLock_.why());
                break;
        }
    }
    listen();
    return Outcome::running;
}

SingleInstance::Outcome SingleInstance::handOverTo(const InstanceLock& lock, const Handover& start) {
    unreachableLock_ = lock.file();
    // The holder may have taken its lock a moment ago and not have named its socket yet.
    std::optional<std::string> socket;
    for (int attempt = 0; attempt < 20 && !(socket = lock.published()); ++attempt) g_usleep(100 * 1000);
    if (!socket) return Outcome::unreachable;
    const auto reply = handOver(*socket, start);
    if (!reply) return Outcome::unreachable;
    if (reply->accepted) return Outcome::handedOver;
    runningDataDir_ = reply->runningDataDir;
    return Outcome::otherDataDir;
}

HandoverReply SingleInstance::receive(Handover handover) {
    if (canonical(handover.dataDir) != dataDir_) {
        g_message("A start on another data directory was refused: this client runs on %s", dataDir_.c_str());
        return {false, dataDir_};
    }
    g_message("A start was handed over: the running instance takes over");
    if (activate_) activate_(std::move(handover));
    return {true, dataDir_};
}

void SingleInstance::listen() {
    std::string why;
    fs::path socket;
    if (!sessionFolder_.empty()) {
        socket = sessionFolder_ / socketName(dataDir_);
        if (!listener_.listen(socket, why)) {
            warnings_.push_back("No hand-over socket at " + socket.string() + ": " + why);
            socket.clear();
        }
    }
    if (socket.empty()) {
        const GText made(g_dir_make_tmp("velquin-instance-XXXXXX", nullptr));
        if (!made) return;
        privateFolder_ = made.get();
        socket = privateFolder_ / "instance.sock";
        if (!listener_.listen(socket, why)) {
            warnings_.push_back("No hand-over socket at " + socket.string() + ": " + why);
            return;
        }
    }
    dataLock_.publish(socket.string());
    sessionLock_.publish(socket.string());
}

}  // namespace velquin::host
