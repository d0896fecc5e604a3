#pragma once
#include <memory>
#include <string_view>

#include "bridge/bridge_dispatcher.hpp"

namespace velquin {

class ChannelEndpoint;
class HostChannels;
class TaskGroup;

// The bridge without a web view: the host sends the argument lists of page calls
// (protocol::HeadlessCall) and receives the page's events (protocol::PageEvent). What the page
// asks of the shell (READY, NAVIGATE, CLOSE, ERROR, a background colour) has no shell to go to:
// it is reported (protocol::HeadlessReport) as an object {"event": "ready" | "navigate" | "close"
// | "error" | "navColor", ...} that the host writes out as it stands. Logic thread only.

class HeadlessBridge {
  public:
    HeadlessBridge(boost::asio::any_io_executor executor, const ActionRegistry& actions, HostChannels& host,
                   TaskGroup& tasks);
    // Starts answering calls on the library's endpoint.
    void attach(ChannelEndpoint& library);

  private:
    // Reports what the page asks of the shell.
    class Reports final : public ShellPort {
      public:
        explicit Reports(HostChannels& host) : host_(host) {}
        void ready() override;
        void navigate(const NavigateRequest& request) override;
        void close(const std::optional<std::string>& reason) override;
        void error(const std::string& text) override;
        void backgroundColour(std::uint32_t argb) override;

      private:
        void report(const char* kind, Json fields);
        HostChannels& host_;
    };

    Reports reports_;
    BridgeDispatcher dispatcher_;
    TaskGroup& tasks_;
};

}  // namespace velquin
