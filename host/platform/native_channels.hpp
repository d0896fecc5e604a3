#pragma once
#include <string_view>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"

namespace velquin::host {

class Wakelock;

inline constexpr std::string_view wakelockChannel = protocol::WakelockChannel::name;
inline constexpr std::string_view deviceSecurityChannel = protocol::DeviceSecurityChannel::name;

// Host thread. `wakelock` must outlive the endpoint's use of it.
void registerWakelockChannel(ChannelEndpoint& endpoint, Wakelock& wakelock);
void registerDeviceSecurityChannel(ChannelEndpoint& endpoint);

}  // namespace velquin::host
