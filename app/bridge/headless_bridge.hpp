#pragma once
#include <memory>
#include <string_view>

#include "bridge/bridge_dispatcher.hpp"

namespace velquin {

class ChannelEndpoint;
class HostChannels;
class TaskGroup;

// Channels of the bridge without a web view: the host sends the argument lists of page calls on
// `headlessBridgeChannel` ("call") and receives the page's events on `headlessPageChannel`
// ("event"). Logic thread only.
inline constexpr std::string_view headlessBridgeChannel = "headless_bridge";
inline constexpr std::string_view headlessPageChannel = "headless_page";

class HeadlessBridge {
  public:
    HeadlessBridge(boost::asio::any_io_executor executor, const ActionRegistry& actions, HostChannels& host,
                   TaskGroup& tasks);
    // Starts answering calls on the library's endpoint.
    void attach(ChannelEndpoint& library);

  private:
    BridgeDispatcher dispatcher_;
    TaskGroup& tasks_;
};

}  // namespace velquin
