#pragma once
#include <string_view>

#include "core/channels.hpp"

namespace velquin::host {

class Wakelock;

inline constexpr std::string_view wakelockChannel = "wakelock_channel";
inline constexpr std::string_view deviceSecurityChannel = "device_security_channel";

// Host thread. `wakelock` must outlive the endpoint's use of it.
void registerWakelockChannel(ChannelEndpoint& endpoint, Wakelock& wakelock);
void registerDeviceSecurityChannel(ChannelEndpoint& endpoint);

}  // namespace velquin::host
