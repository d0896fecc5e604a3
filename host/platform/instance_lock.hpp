#pragma once
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// The single-instance rule where the session bus cannot keep it: no bus at all (a plain X
// session, a container, ssh -X), or two sessions with buses of their own and one data directory.
// The instance that runs holds an flock on a file named after its data directory for its whole
// life, in the runtime directory ($XDG_RUNTIME_DIR/<app id>/), or in the data directory itself
// when there is no runtime directory. Beside the lock it listens on a Unix socket, on which a
// second start hands its activation over. Main thread.
class InstanceLock {
  public:
    enum class Outcome {
        acquired,    // this is the instance: go on starting
        handedOver,  // another instance holds the lock and took the activation
        refused,     // another instance holds the lock and could not be reached
    };

    // `activate` runs in the holder for each start handed over to it.
    explicit InstanceLock(std::function<void()> activate);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome acquire(const std::filesystem::path& supportDir);
    // The lock file acquire() used, for messages.
    const std::filesystem::path& lockFile() const { return lockFile_; }

  private:
    bool handOver() const;
    void listen();
    static gboolean onIncoming(GSocketService* service, GSocketConnection* connection, GObject* source,
                               gpointer self);

    std::function<void()> activate_;
    std::filesystem::path lockFile_;
    std::filesystem::path socketFile_;
    int fd_ = -1;
    GObjectRef<GSocketService> service_;
    SignalConnection incoming_;
};

}  // namespace velquin::host
