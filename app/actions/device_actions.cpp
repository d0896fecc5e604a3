#include <algorithm>
#include <cctype>

#include "actions/detail/action_row.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "device/device_info.hpp"
#include "device/network_addresses.hpp"
#include "device/uptime.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);

// The platform's name as the page receives it.
constexpr std::string_view platformName = "linux";

// The service's details as a value the caller owns and may change, or its error turned into a
// rejection.
std::expected<Json, CallError> gathered(const ActionServices& services) {
    auto info = services.deviceInfo->info();
    if (!info) return rejectCall(std::move(info.error().text));
    return std::move(*info);
}

// A missing text becomes JSON null, so the page can tell it from an empty text.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

Answer getDeviceId(const ActionServices& services, const ActionCall&) {
    const auto info = gathered(services);
    if (!info) co_return std::unexpected(info.error());
    // The checks run in this order because reading a missing entry is not allowed and get throws
    // on a value that is not text. An empty id is refused like a missing one.
    const auto guid = info->find("systemGUID");
    if (guid == info->end() || !guid->is_string() || guid->get<std::string>().empty())
        co_return rejectCall("Failed to retrieve device ID on " + std::string(platformName));
    std::string id = guid->get<std::string>();
    // "4C4C-00AB" is answered as "4c4c-00ab", so letter case never makes two ids of one. The
    // lambda takes unsigned char because tolower is undefined for negative values.
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return std::tolower(c); });
    co_return id;
}

Answer getDeviceInfo(const ActionServices& services, const ActionCall&) {
    auto gatheredInfo = gathered(services);
    if (!gatheredInfo) co_return std::unexpected(gatheredInfo.error());
    Json& info = *gatheredInfo;
    info["platform"] = platformName;
    // A host or model name that is not UTF-8 cannot be encoded (the JSON library says so by
    // exception); the page still learns the platform.
    try {
        co_return Json::parse(info.dump());
    } catch (const std::exception& e) {
        ComponentLogger(logName::app).error("Failed to encode device info", e.what());
    }
    co_return Json{{"platform", platformName}};
}

Answer getVersion(const ActionServices&, const ActionCall&) {
    co_return std::string(build::version);
}

Answer getBuildNumber(const ActionServices&, const ActionCall&) {
    co_return std::string(build::buildNumber);
}

Answer getDeviceType(const ActionServices&, const ActionCall&) {
    co_return "desktop";
}

Answer getFixedProjectId(const ActionServices& services, const ActionCall&) {
    // The function must be set: calling an empty std::function throws.
    co_return optionalText(services.fixedProjectId());
}

Answer getLocalServerUrl(const ActionServices& services, const ActionCall&) {
    co_return optionalText(services.localServerUrl());
}

Answer getSystemUptime(const ActionServices&, const ActionCall&) {
    const auto uptime = systemUptimeMs();
    if (uptime) co_return *uptime;
    ComponentLogger(logName::uptime).error("getSystemUptime", uptime.error().text);
    co_return 0;
}

Answer getNetworkAddresses(const ActionServices&, const ActionCall&) {
    const auto addresses = networkAddresses();
    Json list = Json::array();
    if (!addresses) {
        bridgeLog.error("getNetworkAddresses", addresses.error().text);
        co_return list;
    }
    for (const NetworkAddress& a : *addresses)
        list.push_back(Json{{"interface", a.interfaceName}, {"address", a.address}, {"type", a.type}});
    co_return list;
}

Answer getAvailableStorageMB(const ActionServices& services, const ActionCall&) {
    const auto answer = co_await services.host->ask(protocol::GetAvailableStorageMB{});
    if (!answer && answer.error().notImplemented) {
        bridgeLog.warn(std::string(protocol::DeviceSecurityChannel::name) +
                       " not available on this platform");
        co_return -1;
    }
    if (!answer) {
        bridgeLog.error("Failed to get available storage", answer.error().text);
        co_return -1;
    }
    if (answer->is_null()) co_return -1;
    if (!answer->is_number_integer()) {
        bridgeLog.error("GET_AVAILABLE_STORAGE_MB", "not a whole number: " + answer->dump());
        co_return -1;
    }
    bridgeLog.info("Available storage: " + answer->dump() + "MB");
    co_return *answer;
}

}  // namespace

std::span<const ActionRow> deviceRows() {
    static constexpr ActionRow rows[] = {
        {"GET_DEVICE_ID", ActionInput::none, getDeviceId, Failures::reject},
        {"GET_DEVICE_INFO", ActionInput::none, getDeviceInfo, Failures::reject},
        {"GET_APP_VERSION", ActionInput::none, getVersion, Failures::reject},
        {"GET_BUILD_NUMBER", ActionInput::none, getBuildNumber, Failures::reject},
        {"GET_DEVICE_TYPE", ActionInput::none, getDeviceType, Failures::reject},
        {"GET_FIXED_PROJECT_ID", ActionInput::none, getFixedProjectId, Failures::reject},
        {"GET_LOCAL_SERVER_URL", ActionInput::none, getLocalServerUrl, Failures::reject},
        {"GET_SYSTEM_UPTIME", ActionInput::none, getSystemUptime, Failures::reject},
        {"GET_NETWORK_ADDRESSES", ActionInput::none, getNetworkAddresses, Failures::reject},
        {"GET_AVAILABLE_STORAGE_MB", ActionInput::none, getAvailableStorageMB, Failures::reject},
    };
    return rows;
}

}  // namespace actions

}  // namespace velquin
