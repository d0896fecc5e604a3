#pragma once
#include <functional>
#include <optional>
#include <string>

namespace velquin {

class ActionRegistry;
class ChildProcesses;
class DeviceInfoService;
class ExitTimer;
class HostChannels;

// What the device and system actions work with; everything must outlive the registry.
struct DeviceActionServices {
    DeviceInfoService& info;
    HostChannels& host;
    ChildProcesses& children;
    ExitTimer& exitTimer;
    // The loopback server's base URL; nullopt before it serves.
    std::function<std::optional<std::string>()> localServerUrl;
    // The app variant's fixed project id; nullopt when it has none.
    std::function<std::optional<std::string>()> fixedProjectId;
    // Writes the log's pending lines to disk now (before the process ends).
    std::function<void()> flushLog;
};

// GET_DEVICE_ID, GET_DEVICE_INFO, GET_APP_VERSION, GET_BUILD_NUMBER, GET_DEVICE_TYPE,
// GET_FIXED_PROJECT_ID, GET_LOCAL_SERVER_URL, GET_SYSTEM_UPTIME, GET_NETWORK_ADDRESSES,
// GET_AVAILABLE_STORAGE_MB.
void registerDeviceActions(ActionRegistry& registry, const DeviceActionServices& services);

// ENABLE_WAKELOCK, DISABLE_WAKELOCK, SET_FULLSCREEN, EXIT_APP, SPAWN_DETACHED_PROCESS, RUN_COMMAND,
// LAUNCH_URL, SET_PREFERRED_ORIENTATIONS, SET_SYSTEM_UI_MODE, GET_SAFE_AREA_INSETS, HAPTIC_FEEDBACK.
void registerSystemActions(ActionRegistry& registry, const DeviceActionServices& services);

}  // namespace velquin
