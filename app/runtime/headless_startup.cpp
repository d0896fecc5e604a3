/*
 * Sends the host two reports in a fixed order, first the configuration and then the bundle
 * statuses, with the bundle work awaited in between. Both reports go out even when the
 * configuration did not reach `running`.
 */
#include "runtime/headless_startup.hpp"

#include "config/global_state_service.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "sdk/sdk_bundle_store.hpp"

namespace velquin {

boost::asio::awaitable<void> reportHeadlessStartup(GlobalStateService& config, SdkBundleStore& bundles,
                                                   HostChannels& host) {
    co_await waitUntil(config.state(), [](GlobalAppState state) { return state != GlobalAppState::loading; });
    const auto& current = config.config().get();
    Json ids = Json::array();
    // Without a configuration the list stays an empty array, so the report keeps its shape.
    if (current)
        for (const auto& entry : current->sdks) ids.push_back(entry.id);
    host.tell(protocol::HeadlessReport{
        Json{{"event", "config"},
             {"state", toString(config.state().get())},
             {"errorMessage", config.errorMessage() ? Json(*config.errorMessage()) : Json()},
             {"sdks", ids}}});

    if (config.state().get() == GlobalAppState::running && current && !current->sdks.empty()) {
        // Copied into the coroutine's frame, so neither await below depends on `current` staying
        // the same while suspended.
        const std::vector<SdkEntry> entries = current->sdks;
        co_await bundles.ensureBundle(entries.front());
        co_await bundles.ensureAll(entries);
    }
    Json statuses = Json::object();
    for (const auto& [id, status] : bundles.statuses().get()) statuses[id] = toString(status);
    host.tell(protocol::HeadlessReport{Json{{"event", "bundles"}, {"statuses", statuses}}});
}

}  // namespace velquin
