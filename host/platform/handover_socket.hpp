#pragma once
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// What a second start hands to the instance that runs: its data directory, the launcher's
// activation token (XDG activation on Wayland, a startup id on X11) and the links it was given.
struct Handover {
    std::string dataDir;
    std::string activationToken;  // empty: none
    std::vector<std::string> links;
};

// The running instance's answer: taken over, or refused because it runs on another data
// directory (named, for the message of the start that was refused).
struct HandoverReply {
    bool accepted = false;
    std::string runningDataDir;
};

// The running instance's end of the hand-over: a Unix socket, on which each connection of the
// same user sends one Handover as a JSON line and gets one HandoverReply line. Connections are
// read without blocking the main loop. Main thread.
class HandoverListener {
  public:
    using Receive = std::function<HandoverReply(Handover)>;
    explicit HandoverListener(Receive receive) : receive_(std::make_shared<Receive>(std::move(receive))) {}
    ~HandoverListener();
    HandoverListener(const HandoverListener&) = delete;
    HandoverListener& operator=(const HandoverListener&) = delete;

    // Listens at `socket` (a stale file there is replaced: the caller holds the lock beside it).
    bool listen(const std::filesystem::path& socket, std::string& why);

  private:
    static gboolean onIncoming(GSocketService* service, GSocketConnection* connection, GObject* source,
                               gpointer self);

    // Shared with the connections being read, which drop their line once the listener is gone.
    std::shared_ptr<Receive> receive_;
    std::filesystem::path socket_;
    GObjectRef<GSocketService> service_;
    SignalConnection incoming_;
};

// The second start's end: nullopt when no instance of this user answered at `socket`.
std::optional<HandoverReply> handOver(const std::filesystem::path& socket, const Handover& handover);

}  // namespace velquin::host
