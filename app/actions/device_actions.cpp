#include <algorithm>
#include <cctype>

#include "actions/device_services.hpp"
#include "bridge/action_registry.hpp"
#include "core/host_channels.hpp"
#include "device/device_info.hpp"
#include "device/network_addresses.hpp"
#include "device/uptime.hpp"
#include "shell/component_logger.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace actions {

using Answer = asio::awaitable<Json>;

namespace {

const ComponentLogger bridgeLog("Bridge");

// The platform's name as the page receives it.
constexpr std::string_view platformName = "linux";

Json gathered(const DeviceActionServices& services) {
    auto info = services.info.info();
    if (!info) throw BridgeCallError(info.error());
    return *info;
}

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

}  // namespace

Answer getDeviceId(const DeviceActionServices& services, const ActionCall&) {
    const Json info = gathered(services);
    const auto guid = info.find("systemGUID");
    if (guid == info.end() || !guid->is_string() || guid->get<std::string>().empty())
        throw BridgeCallError("Failed to retrieve device ID on " + std::string(platformName));
    std::string id = guid->get<std::string>();
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return std::tolower(c); });
    co_return id;
}

Answer getDeviceInfo(const DeviceActionServices& services, const ActionCall&) {
    Json info = gathered(services);
    info["platform"] = platformName;
    // A host or model name that is not UTF-8 cannot be encoded; the page still learns the
    // platform.
    try {
        co_return Json::parse(info.dump());
    } catch (const std::exception& e) {
        ComponentLogger("App").error("Failed to encode device info", e.what());
    }
    co_return Json{{"platform", platformName}};
}

Answer getVersion(const DeviceActionServices&, const ActionCall&) {
    co_return std::string(build::version);
}

Answer getBuildNumber(const DeviceActionServices&, const ActionCall&) {
    co_return std::string(build::buildNumber);
}

Answer getDeviceType(const DeviceActionServices&, const ActionCall&) {
    co_return "desktop";
}

Answer getFixedProjectId(const DeviceActionServices& services, const ActionCall&) {
    co_return optionalText(services.fixedProjectId());
}

Answer getLocalServerUrl(const DeviceActionServices& services, const ActionCall&) {
    co_return optionalText(services.localServerUrl());
}

Answer getSystemUptime(const DeviceActionServices&, const ActionCall&) {
    const auto uptime = systemUptimeMs();
    if (uptime) co_return *uptime;
    ComponentLogger("Uptime").error("getSystemUptime", uptime.error());
    co_return 0;
}

Answer getNetworkAddresses(const DeviceActionServices&, const ActionCall&) {
    const auto addresses = networkAddresses();
    Json list = Json::array();
    if (!addresses) {
        bridgeLog.error("getNetworkAddresses", addresses.error());
        co_return list;
    }
    for (const NetworkAddress& a : *addresses)
        list.push_back(Json{{"interface", a.interfaceName}, {"address", a.address}, {"type", a.type}});
    co_return list;
}

Answer getAvailableStorageMB(const DeviceActionServices& services, const ActionCall&) {
    std::string channel("device_security_channel"), method("getAvailableStorageMB");
    const MethodResult answer = co_await services.host.call(std::move(channel), std::move(method));
    switch (answer.kind) {
        case MethodResult::Kind::notImplemented:
            bridgeLog.warn("device_security_channel not available on this platform");
            co_return -1;
        case MethodResult::Kind::error:
            bridgeLog.error("Failed to get available storage", answer.error);
            co_return -1;
        case MethodResult::Kind::success:
            break;
    }
    if (answer.value.is_null()) co_return -1;
    if (!answer.value.is_number_integer()) {
        bridgeLog.error("GET_AVAILABLE_STORAGE_MB", "not a whole number: " + answer.value.dump());
        co_return -1;
    }
    bridgeLog.info("Available storage: " + answer.value.dump() + "MB");
    co_return answer.value;
}

}  // namespace actions

void registerDeviceActions(ActionRegistry& registry, const DeviceActionServices& services) {
    using Action = BridgeActionFromSdk;
    using Handler = actions::Answer (*)(const DeviceActionServices&, const ActionCall&);
    static constexpr std::pair<Action, Handler> rows[] = {
        {Action::getDeviceId, actions::getDeviceId},
        {Action::getDeviceInfo, actions::getDeviceInfo},
        {Action::getVersion, actions::getVersion},
        {Action::getBuildNumber, actions::getBuildNumber},
        {Action::getDeviceType, actions::getDeviceType},
        {Action::getFixedProjectId, actions::getFixedProjectId},
        {Action::getLocalServerUrl, actions::getLocalServerUrl},
        {Action::getSystemUptime, actions::getSystemUptime},
        {Action::getNetworkAddresses, actions::getNetworkAddresses},
        {Action::getAvailableStorageMB, actions::getAvailableStorageMB},
    };
    for (const auto& [action, handler] : rows)
        registry.set(action,
                     [&services, handler](const ActionCall& call) { return handler(services, call); });
}

}  // namespace velquin
