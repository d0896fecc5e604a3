#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "device/device_error.hpp"

namespace velquin {

// Where the facts are read from; tests point them at a fixture tree.
struct DeviceInfoSources {
    std::filesystem::path root = "/";  // /etc, /sys and /proc are read below it
    std::filesystem::path machineIdFile = "/etc/machine-id";
    std::string appId;  // keys the per-application device id

    // This machine, for this build's application id. Development builds take the machine id
    // file from VELQUIN_MACHINE_ID_FILE when it is set (tests of machines without one).
    static DeviceInfoSources ofThisInstallation();
};

// The machine's facts, in the keys the page knows: computerName, hostName, arch, model,
// modelName, kernelVersion, osRelease, majorVersion, minorVersion, patchVersion, activeCPUs,
// memorySize (bytes), cpuFrequency (Hz, 0 when unknown) and, when the machine has an id,
// systemGUID (the per-application id of device_id.hpp). Fails only when the kernel will not
// name the machine (uname, gethostname). Any thread.
std::expected<Json, DeviceError> gatherDeviceInfo(const DeviceInfoSources& sources);

// The facts, gathered on first use and kept for the process's life; a failed gathering is
// tried again on the next call. Logic thread only.
class DeviceInfoService {
  public:
    explicit DeviceInfoService(DeviceInfoSources sources) : sources_(std::move(sources)) {}
    std::expected<Json, DeviceError> info();

  private:
    DeviceInfoSources sources_;
    std::optional<Json> cached_;
};

}  // namespace velquin
