#include "host/platform/instance_lock.hpp"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/glib/glib_ptr.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace fs = std::filesystem;

namespace {

using ErrorPtr = GErrorPtr;

// What the holder answers a start it took over.
constexpr char handedOverReply[] = "ok\n";

// Where the lock and its socket live, without their extensions. The rule is about the data
// directory, so a runtime directory (one per user, shared by every data directory) gets one pair
// per data directory, named by a digest of its path.
fs::path lockStem(const fs::path& supportDir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return supportDir / "instance";
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(supportDir, ec);
    const GText digest(
        g_compute_checksum_for_string(G_CHECKSUM_SHA256, (ec ? supportDir : canonical).c_str(), -1));
    const std::string name(digest.get(), 16);
    return fs::path(runtime) / std::string(build::appId) / name;
}

}  // namespace

InstanceLock::InstanceLock(std::function<void()> activate) : activate_(std::move(activate)) {}

InstanceLock::~InstanceLock() {
    if (service_) {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        incoming_.disconnect();
        unlink(socketFile_.c_str());
    }
    if (fd_ >= 0) close(fd_);  // releases the lock
}

InstanceLock::Outcome InstanceLock::acquire(const fs::path& supportDir) {
    const fs::path stem = lockStem(supportDir);
    lockFile_ = fs::path(stem).concat(".lock");
    socketFile_ = fs::path(stem).concat(".sock");
    g_mkdir_with_parents(stem.parent_path().c_str(), 0700);
    fd_ = open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        listen();
        return Outcome::acquired;
    }
    const int error = errno;
    if (fd_ >= 0 && error == EWOULDBLOCK) return handOver() ? Outcome::handedOver : Outcome::refused;
    // A file system without locks, or a directory we cannot write: the rule cannot be kept here,
    // which is no reason not to start.
    g_warning("Single-instance lock %s not taken: %s", lockFile_.c_str(), std::strerror(error));
    return Outcome::acquired;
}

bool InstanceLock::handOver() const {
    const auto address = GObjectRef<GSocketAddress>::adopt(g_unix_socket_address_new(socketFile_.c_str()));
    const auto client = GObjectRef<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), 2);
    // The holder may have taken the lock a moment ago and not be listening yet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        GError* raw = nullptr;
        const auto connection = GObjectRef<GSocketConnection>::adopt(
            g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw));
        const ErrorPtr error(raw);
        if (!connection) {
            g_usleep(100 * 1000);
            continue;
        }
        char reply[sizeof handedOverReply - 1] = {};
        gsize got = 0;
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
        return g_input_stream_read_all(in, reply, sizeof reply, &got, nullptr, nullptr) != FALSE &&
               got == sizeof reply && std::memcmp(reply, handedOverReply, sizeof reply) == 0;
    }
    return false;
}

void InstanceLock::listen() {
    if (socketFile_.native().size() >= sizeof(sockaddr_un::sun_path)) {
        g_warning("No hand-over socket: %s is too long a path", socketFile_.c_str());
        return;
    }
    // Left by an instance that ended without removing it: the lock is ours, so it is stale.
    unlink(socketFile_.c_str());
    const auto address = GObjectRef<GSocketAddress>::adopt(g_unix_socket_address_new(socketFile_.c_str()));
    auto service = GObjectRef<GSocketService>::adopt(g_socket_service_new());
    GError* raw = nullptr;
    const bool added =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw) != FALSE;
    const ErrorPtr error(raw);
    if (!added) {
        g_warning("No hand-over socket at %s: %s", socketFile_.c_str(), error->message);
        return;
    }
    incoming_ = SignalConnection(service.get(), "incoming", G_CALLBACK(&InstanceLock::onIncoming), this);
    g_socket_service_start(service.get());
    service_ = std::move(service);
}

gboolean InstanceLock::onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<InstanceLock*>(data);
    // Only a start of the same user may bring the window forward.
    GError* raw = nullptr;
    const auto peer = GObjectRef<GCredentials>::adopt(
        g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw));
    const ErrorPtr error(raw);
    const bool sameUser = peer && g_credentials_get_unix_user(peer.get(), nullptr) == getuid();
    if (!sameUser) return TRUE;
    g_message("Started again without a session bus: the running instance takes over");
    if (self->activate_) self->activate_();
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, handedOverReply, sizeof handedOverReply - 1, nullptr, nullptr, nullptr);
    return TRUE;
}

}  // namespace velquin::host
