#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/platform/handover_socket.hpp"
#include "host/platform/instance_lock.hpp"

namespace velquin::host {

// The single-instance rule: one client per session, and never two on one data directory.
// A session is its session bus, where the bus name keeps the rule; without a bus (a plain X
// session, a container, ssh -X) it is the runtime folder ($XDG_RUNTIME_DIR/<app id>/, or
// /run/user/<uid>/<app id>/ when the variable is unset), whose lock keeps it. The data
// directory's own lock (<data dir>/instance.lock) keeps the second half on every path, whatever
// the environment says. A start that finds its session's or its data directory's client hands
// its data directory, activation token and links over and ends; a client of another data
// directory refuses it, naming its own. A folder, lock or socket of another user is never
// used: the start logs why and goes on with a private folder. Main thread.
class SingleInstance {
  public:
    enum class Outcome {
        running,       // this is the instance: go on starting
        handedOver,    // the running instance took the start
        otherDataDir,  // the session's instance runs on another data directory (runningDataDir())
        unreachable,   // an instance holds a lock (unreachableLock()) and did not answer
    };

    // `activate` runs in the running instance for each start handed over to it.
    SingleInstance(std::filesystem::path dataDir, std::function<void(Handover)> activate);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // `sessionLock`: no session bus keeps the session's rule, so the runtime folder's lock does.
    Outcome acquire(Handover start, bool sessionLock);

    // What acquire() met and did not use (another user's folder, a lock that cannot be taken),
    // for the log: it is not open yet when acquire() runs.
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& runningDataDir() const { return runningDataDir_; }
    const std::filesystem::path& unreachableLock() const { return unreachableLock_; }
    // A data directory as the rule compares them.
    static std::string canonical(const std::filesystem::path& dataDir);

  private:
    Outcome handOverTo(const InstanceLock& lock, const Handover& start);
    HandoverReply receive(Handover handover);
    void listen();

    std::string dataDir_;
    std::function<void(Handover)> activate_;
    std::filesystem::path sessionFolder_;  // empty: none of ours
    std::filesystem::path privateFolder_;  // made by this process, removed with it
    InstanceLock dataLock_;
    InstanceLock sessionLock_;
    HandoverListener listener_;
    std::vector<std::string> warnings_;
    std::string runningDataDir_;
    std::filesystem::path unreachableLock_;
};

}  // namespace velquin::host
