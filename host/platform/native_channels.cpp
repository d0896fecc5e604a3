/*
 * Connects two of the library's channels to the desktop. Each registration fills a message table
 * and then moves it into the endpoint, so a new handler has to be added before serve().
 */
#include "host/platform/native_channels.hpp"

#include "host/platform/available_storage.hpp"
#include "host/platform/wakelock.hpp"

namespace velquin::host {

void registerWakelockChannel(ChannelEndpoint& endpoint, Wakelock& wakelock) {
    wire::MessageTable<protocol::WakelockChannel> table;
    table.on<protocol::EnableWakelock>([&wakelock](auto, auto reply) { reply(wakelock.enable()); });
    table.on<protocol::DisableWakelock>([&wakelock](auto, auto reply) { reply(wakelock.disable()); });
    std::move(table).serve(endpoint);
}

void registerDeviceSecurityChannel(ChannelEndpoint& endpoint) {
    wire::MessageTable<protocol::DeviceSecurityChannel> table;
    // Looked up at each request, so the answer follows the disk as it fills.
    table.on<protocol::GetAvailableStorageMB>(
        [](auto, auto reply) { reply(availableStorageMB(homeDirectory())); });
    std::move(table).serve(endpoint);
}

}  // namespace velquin::host
