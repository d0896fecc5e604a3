#include "host/platform/native_channels.hpp"

#include "host/platform/available_storage.hpp"
#include "host/platform/wakelock.hpp"

namespace velquin::host {

void registerWakelockChannel(ChannelEndpoint& endpoint, Wakelock& wakelock) {
    endpoint.setHandler(std::string(wakelockChannel),
                        [&wakelock](const std::string& method, const Json&, Reply reply) {
                            if (method == "enableWakelock") return reply(MethodResult::ok(wakelock.enable()));
                            if (method == "disableWakelock")
                                return reply(MethodResult::ok(wakelock.disable()));
                            reply(MethodResult::notImplemented());
                        });
}

void registerDeviceSecurityChannel(ChannelEndpoint& endpoint) {
    endpoint.setHandler(std::string(deviceSecurityChannel),
                        [](const std::string& method, const Json&, Reply reply) {
                            if (method == "getAvailableStorageMB")
                                return reply(MethodResult::ok(availableStorageMB(homeDirectory())));
                            reply(MethodResult::notImplemented());
                        });
}

}  // namespace velquin::host
