#pragma once
#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <map>
#include <memory>

namespace velquin::detail {

// libcurl's multi-socket interface driven by the logic loop: curl says which sockets to watch
// and when to time out, the loop tells curl when a socket is ready or the timer fired.
// One per loop; every transfer of every client goes through it. Logic thread only.
class CurlMulti {
  public:
    explicit CurlMulti(boost::asio::any_io_executor executor);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts a transfer; `done` runs once, from the loop, when curl has finished it.
    // false when curl refused to take it.
    bool start(CURL* easy, std::function<void(CURLcode)> done);
    // Takes a transfer back unfinished; its `done` never runs.
    void abort(CURL* easy);

    const boost::asio::any_io_executor& executor() const { return executor_; }

  private:
    struct Socket;
    static int onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketState);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(const std::shared_ptr<Socket>& socket);
    void act(curl_socket_t fd, int events);
    void finishDone();

    boost::asio::any_io_executor executor_;
    CURLM* multi_;
    boost::asio::steady_timer timer_;
    std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::map<CURL*, std::function<void(CURLcode)>> transfers_;
};

}  // namespace velquin::detail
