/*
 * Carries one JSON request line and one JSON reply line between a second start and the running
 * instance over a Unix socket. On the listening side, listen binds the socket and connects
 * onIncoming, which starts an IncomingLine for each accepted peer; that object lives through its
 * chain of asynchronous reads and answers when a newline arrives. handOver is the blocking client:
 * it connects with retries, writes its line and reads until a newline. Both ends compare the
 * peer's user id with their own before any data passes, and a line that cannot be decoded counts
 * as no answer.
 */
#include "host/platform/handover_socket.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

#include "core/json.hpp"
#include "host/glib/glib_ptr.hpp"

namespace velquin::host {

namespace {

// A hand-over is a few links; anything longer is not one a start of ours sends.
constexpr gsize lineLimit = 1 << 20;
// Seconds a peer may take to send its line, or a holder to answer it.
constexpr guint peerTimeout = 5;

std::string encode(const Handover& handover) {
    Json links = Json::array();
    for (const auto& link : handover.links) links.push_back(link);
    const Json line = {{"dataDir", handover.dataDir},
                       {"activationToken", handover.activationToken},
                       {"links", std::move(links)}};
    // The replace handler puts U+FFFD in place of bytes that are not UTF-8, which a path may
    // contain; the default handler would throw. Newlines inside strings are escaped and an indent
    // of -1 adds none, so the one appended here is the only one and can end the message.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Handover> decodeHandover(std::string_view line) {
    auto json = parseJson(line);
    if (!json || !json->is_object()) return std::nullopt;
    // A missing key or a value of another type reads as an empty string, so only a line that is
    // not a JSON object is rejected as a whole.
    const auto text = [&](const char* key) {
        const Json* value = presentValue(*json, key);
        return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
    };
    Handover handover{text("dataDir"), text("activationToken"), {}};
    if (const Json* links = presentValue(*json, "links"); links != nullptr && links->is_array())
        for (const Json& link : *links)
            if (link.is_string()) handover.links.push_back(link.get<std::string>());
    return handover;
}

std::string encode(const HandoverReply& reply) {
    const Json line = {{"accepted", reply.accepted}, {"dataDir", reply.runningDataDir}};
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<HandoverReply> decodeReply(std::string_view line) {
    auto json = parseJson(line);
    if (!json || !json->is_object()) return std::nullopt;
    const Json* accepted = presentValue(*json, "accepted");
    const Json* dataDir = presentValue(*json, "dataDir");
    // Without a boolean here there is no answer to report; the directory only serves a message and
    // may be absent.
    if (accepted == nullptr || !accepted->is_boolean()) return std::nullopt;
    return HandoverReply{accepted->get<bool>(),
                         dataDir != nullptr && dataDir->is_string() ? dataDir->get<std::string>() : ""};
}

// Only a process of this user may hand over to us, and only an instance of this user may
// answer our hand-over.
bool peerIsThisUser(GSocketConnection* connection) {
    // A failure counts as a stranger: missing credentials leave peer null, and a failed user
    // lookup returns -1, which does not match a real user id.
    GError* raw = nullptr;
    const auto peer = GObjectRef<GCredentials>::adopt(
        g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw));
    const GErrorPtr error(raw);
    return peer && g_credentials_get_unix_user(peer.get(), nullptr) == getuid();
}

// One connection on the listener, read a chunk at a time until its line is complete.
struct IncomingLine {
    GObjectRef<GSocketConnection> connection;
    std::weak_ptr<HandoverListener::Receive> receive;
    std::string line;

    static void start(std::unique_ptr<IncomingLine> incoming) {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(incoming->connection.get()));
        // The pending read owns the object from here. onRead puts it back into a unique_ptr first,
        // so each early return there frees it and drops its hold on the connection.
        g_input_stream_read_bytes_async(in, 4096, G_PRIORITY_DEFAULT, nullptr, &IncomingLine::onRead,
                                        incoming.release());
    }

    static void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
        std::unique_ptr<IncomingLine> self(static_cast<IncomingLine*>(data));
        GError* raw = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &raw);
        const GErrorPtr error(raw);
        // A failed read, a timeout included, ends the connection without a reply.
        if (bytes == nullptr) return;
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        self->line.append(chunk, size);
        g_bytes_unref(bytes);
        const auto end = self->line.find('\n');
        if (end == std::string::npos) {
            // The limit is tested after a chunk is added, so the text held never exceeds 1048576
            // bytes plus one chunk of 4096.
            if (size == 0 || self->line.size() > lineLimit) return;  // closed early, or not ours
            start(std::move(self));
            return;
        }
        self->answer(std::string_view(self->line).substr(0, end));
    }

    void answer(std::string_view text) {
        const auto handover = decodeHandover(text);
        // The locked pointer keeps the callable alive during the call, even if the handler
        // destroys the listener.
        const auto handler = receive.lock();
        if (!handover || !handler) return;
        const std::string reply = encode((*handler)(*handover));
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
        // This write is synchronous, so a peer that does not read can hold the main loop until the
        // socket timeout set in onIncoming.
        g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
    }
};

}  // namespace

HandoverListener::~HandoverListener() {
    // service_ is set only as the last step of a successful listen, so a listener that never got
    // that far removes no file here.
    if (!service_) return;
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    incoming_.disconnect();
    unlink(socket_.c_str());
}

bool HandoverListener::listen(const std::filesystem::path& socket, std::string& why) {
    // sun_path must also hold the closing zero: where it has 108 bytes, a path of 107 fits and one
    // of 108 is refused.
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        why = "too long a path";
        return false;
    }
    // Binding fails on a path that exists, even when no process listens there any more.
    unlink(socket.c_str());
    const auto address = GObjectRef<GSocketAddress>::adopt(g_unix_socket_address_new(socket.c_str()));
    auto service = GObjectRef<GSocketService>::adopt(g_socket_service_new());
    GError* raw = nullptr;
    const bool added =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw) != FALSE;
    const GErrorPtr error(raw);
    if (!added) {
        why = error->message;
        return false;
    }
    // Binding creates the file with a mode that depends on the umask. A peer that connects before
    // this line still meets the user check in onIncoming.
    chmod(socket.c_str(), 0600);
    socket_ = socket;
    // Connected before the service starts, so that no accepted connection goes by without a
    // handler.
    incoming_ = SignalConnection(service.get(), "incoming", G_CALLBACK(&HandoverListener::onIncoming), this);
    g_socket_service_start(service.get());
    service_ = std::move(service);
    return true;
}

gboolean HandoverListener::onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                                      gpointer data) {
    auto* self = static_cast<HandoverListener*>(data);
    // TRUE ends the signal's emission. No reference is taken here, so a refused connection closes
    // when the service lets go of it; an accepted one needs the reference taken below to outlive
    // this call.
    if (!peerIsThisUser(connection)) return TRUE;
    g_socket_set_timeout(g_socket_connection_get_socket(connection), peerTimeout);
    auto incoming = std::make_unique<IncomingLine>();
    incoming->connection = GObjectRef<GSocketConnection>::ref(connection);
    incoming->receive = self->receive_;
    IncomingLine::start(std::move(incoming));
    return TRUE;
}

std::optional<HandoverReply> handOver(const std::filesystem::path& socket, const Handover& handover) {
    const auto address = GObjectRef<GSocketAddress>::adopt(g_unix_socket_address_new(socket.c_str()));
    const auto client = GObjectRef<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), peerTimeout);
    // The holder may have taken its lock a moment ago and not be listening yet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        GError* raw = nullptr;
        const auto connection = GObjectRef<GSocketConnection>::adopt(
            g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw));
        const GErrorPtr error(raw);
        if (!connection) {
            // Any failure to connect is retried: 20 attempts with 100 ms between them give a
            // holder about two seconds when each attempt fails at once.
            g_usleep(100 * 1000);
            continue;
        }
        if (!peerIsThisUser(connection.get())) {
            g_warning("The hand-over socket %s belongs to another user: not handing over to it",
                      socket.c_str());
            return std::nullopt;
        }
        // From here a failure is final, since a second attempt could hand the same links over
        // twice.
        const std::string line = encode(handover);
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
        if (g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr) == FALSE)
            return std::nullopt;
        std::string reply;
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
        char chunk[512];
        while (reply.find('\n') == std::string::npos && reply.size() < lineLimit) {
            const gssize got = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
            // Zero means the holder closed before finishing its line, a negative value an error or
            // a timeout.
            if (got <= 0) return std::nullopt;
            reply.append(chunk, static_cast<std::size_t>(got));
        }
        return decodeReply(std::string_view(reply).substr(0, reply.find('\n')));
    }
    return std::nullopt;
}

}  // namespace velquin::host
