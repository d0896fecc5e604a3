#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace velquin {

namespace detail {
class CurlMulti;
}

// The one transfer engine of a loop: every AppHttpClient made on it shares its connections.
// Logic thread only.
class HttpEngine {
  public:
    explicit HttpEngine(boost::asio::any_io_executor executor);
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Main thread, once, before any other thread runs: the HTTP library's process-wide set-up.
    static void initialiseProcess();

    detail::CurlMulti& multi() { return *multi_; }

  private:
    std::unique_ptr<detail::CurlMulti> multi_;
};

}  // namespace velquin
