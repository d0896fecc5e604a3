#pragma once
#include <boost/asio/awaitable.hpp>
#include <string_view>

namespace velquin {

class GlobalStateService;
class SdkBundleStore;
class HostChannels;

// Without a shell, reports the start-up as the shell would see it: the configuration once its
// service has left `loading`, then the bundles once they are made ready the way the shell does
// (the main bundle, then all of them). Logic thread.
boost::asio::awaitable<void> reportHeadlessStartup(GlobalStateService& config, SdkBundleStore& bundles,
                                                   HostChannels& host);

}  // namespace velquin
