/*
 * Drives curl's multi interface from an asio event loop. curl names the sockets and time-outs it
 * cares about through onSocket and onTimer; asio waits for them, and act() reports what happened
 * back to curl. After each such step finishDone() collects the finished transfers and posts their
 * callbacks to the executor. The maps and the Socket flags have no lock, so calls from outside and
 * the executor's handlers must not run at the same time.
 */
#include "http/detail/curl_multi.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

namespace velquin::detail {

namespace asio = boost::asio;

// Shared by the socket map and the pending waits, so a wait that completes after curl dropped the
// socket can still read `removed`.
struct CurlMulti::Socket {
    explicit Socket(const asio::any_io_executor& executor, curl_socket_t fd)
        : descriptor(executor, fd), fd(fd) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool reading = false;
    bool writing = false;
    bool removed = false;
};

CurlMulti::CurlMulti(asio::any_io_executor executor)
    : executor_(std::move(executor)), multi_(curl_multi_init()), timer_(executor_) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti() {
    for (auto& [easy, done] : transfers_) curl_multi_remove_handle(multi_, easy);
    // curl owns the sockets: asio must let go of them without closing.
    for (auto& [fd, socket] : sockets_) {
        socket->removed = true;
        socket->descriptor.release();
    }
    curl_multi_cleanup(multi_);
}

// Adding the handle makes curl ask for a time-out through onTimer, so the transfer's work begins
// on a later turn. `done` is not called when this returns false.
bool CurlMulti::start(CURL* easy, std::function<void(CURLcode)> done) {
    transfers_[easy] = std::move(done);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        transfers_.erase(easy);
        return false;
    }
    return true;
}

// A transfer that has finished or was aborted before is no longer in the map, so a repeated call
// does nothing.
void CurlMulti::abort(CURL* easy) {
    if (transfers_.erase(easy) > 0) curl_multi_remove_handle(multi_, easy);
}

int CurlMulti::onSocket(CURL*, curl_socket_t fd, int what, void* self, void* socketState) {
    auto& multi = *static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        if (auto it = multi.sockets_.find(fd); it != multi.sockets_.end()) {
            it->second->removed = true;
            // release() cancels the waits and leaves the socket open for curl to close.
            it->second->descriptor.release();
            multi.sockets_.erase(it);
        }
        curl_multi_assign(multi.multi_, fd, nullptr);
        return 0;
    }
    // Null until curl_multi_assign has stored a state, which marks a socket seen for the first
    // time.
    auto* state = static_cast<Socket*>(socketState);
    std::shared_ptr<Socket> socket;
    if (state == nullptr) {
        socket = std::make_shared<Socket>(multi.executor_, fd);
        multi.sockets_[fd] = socket;
        curl_multi_assign(multi.multi_, fd, socket.get());
    } else {
        socket = multi.sockets_.at(fd);
    }
    socket->wanted = what;
    multi.watch(socket);
    return 0;
}

void CurlMulti::watch(const std::shared_ptr<Socket>& socket) {
    // Waits stay armed while curl wants the event; each completion re-arms after acting.
    if ((socket->wanted & CURL_POLL_IN) && !socket->reading) {
        socket->reading = true;
        socket->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                      [this, socket](boost::system::error_code ec) {
                                          socket->reading = false;
                                          if (ec || socket->removed) return;
                                          // curl may drop this socket during act(), so `removed`
                                          // is tested again before waiting anew. `reading` is
                                          // cleared beforehand, so an onSocket call from within
                                          // act() can arm the wait itself.
                                          act(socket->fd, CURL_CSELECT_IN);
                                          if (!socket->removed) watch(socket);
                                      });
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->writing) {
        socket->writing = true;
        socket->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                      [this, socket](boost::system::error_code ec) {
                                          socket->writing = false;
                                          if (ec || socket->removed) return;
                                          act(socket->fd, CURL_CSELECT_OUT);
                                          if (!socket->removed) watch(socket);
                                      });
    }
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self) {
    auto& multi = *static_cast<CurlMulti*>(self);
    multi.timer_.cancel();
    // A negative value means curl wants no timer; the cancel above has already dropped the old
    // one.
    if (timeoutMs < 0) return 0;
    // Never call back into curl from inside its own callback: even a zero time-out waits a turn.
    multi.timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    multi.timer_.async_wait([&multi](boost::system::error_code ec) {
        if (!ec) multi.act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
}

void CurlMulti::act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    finishDone();
}

void CurlMulti::finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        // Removing the handle invalidates `message`, so the handle and the result are copied out
        // first.
        curl_multi_remove_handle(multi_, easy);
        auto it = transfers_.find(easy);
        if (it == transfers_.end()) continue;
        auto done = std::move(it->second);
        transfers_.erase(it);
        // The waiting coroutine resumes on a later turn, after curl's bookkeeping here is over.
        asio::post(executor_, [done = std::move(done), result] { done(result); });
    }
}

}  // namespace velquin::detail
