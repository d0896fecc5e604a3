#include "device/device_info.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/ascii.hpp"
#include "device/detail/key_value_file.hpp"
#include "device/device_id.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// The first line of a small file, trimmed; empty when unreadable (DMI files are root-only on
// some machines).
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    return std::string(trimmed(line));
}

// Appending an absolute path would replace the root, so the leading slash is removed first: root
// "/tmp/x" and "/etc/os-release" give "/tmp/x/etc/os-release".
fs::path under(const DeviceInfoSources& sources, const char* absolute) {
    return sources.root / fs::path(absolute).relative_path();
}

// "12", "22.04.3", "" -> the major, minor and patch numbers, missing parts 0.
void putVersion(Json& info, const std::string& versionId) {
    long parts[3] = {0, 0, 0};
    std::istringstream in(versionId);
    std::string part;
    for (int i = 0; i < 3 && std::getline(in, part, '.'); ++i) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // make a good number look bad.
        errno = 0;
        const long value = std::strtol(part.c_str(), &end, 10);
        // Leading digits are enough: "04" counts as 4 and "3-rc1" as 3, while "rolling", a
        // negative number or an overflowing one leaves the part at 0.
        if (end != part.c_str() && errno == 0 && value >= 0) parts[i] = value;
    }
    info["majorVersion"] = parts[0];
    info["minorVersion"] = parts[1];
    info["patchVersion"] = parts[2];
}

// Hz: the fastest the first processor runs (cpufreq, kHz), else what /proc/cpuinfo reports
// now (MHz), else 0 (virtual machines often expose neither).
std::int64_t cpuFrequency(const DeviceInfoSources& sources) {
    const std::string khz =
        firstLine(under(sources, "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    // An unreadable file gives an empty string, which does not parse and leads on to
    // /proc/cpuinfo. A value of 3600000 kHz is returned as 3600000000 Hz.
    if (const auto value = detail::parseInteger(khz); value && *value > 0) return *value * 1000;
    std::ifstream cpuinfo(under(sources, "/proc/cpuinfo"));
    for (std::string line; std::getline(cpuinfo, line);) {
        // The first such line decides, whichever processor it belongs to; "cpu MHz : 2400.000"
        // becomes 2400000000.
        if (!line.starts_with("cpu MHz")) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) break;
        const double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
        return mhz > 0 ? static_cast<std::int64_t>(mhz * 1e6) : 0;
    }
    return 0;
}

std::string dmiOr(const DeviceInfoSources& sources, const char* file, const std::string& fallback) {
    const std::string value = firstLine(under(sources, (std::string("/sys/class/dmi/id/") + file).c_str()));
    return value.empty() ? fallback : value;
}

}  // namespace

std::expected<Json, DeviceError> gatherDeviceInfo(const DeviceInfoSources& sources) {
    utsname uts{};
    if (uname(&uts) != 0) return systemError("uname failed: ");
    // gethostname may leave a truncated name unterminated; it is told one byte less than the array
    // holds, so the last zero always remains.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return systemError("gethostname failed: ");

    const auto machineInfo = detail::readKeyValueFile(under(sources, "/etc/machine-info"));
    auto osRelease = detail::readKeyValueFile(under(sources, "/etc/os-release"));
    // An empty map means the file was unreadable or held no pairs; either way the vendor's copy is
    // tried.
    if (osRelease.empty()) osRelease = detail::readKeyValueFile(under(sources, "/usr/lib/os-release"));
    const auto pretty = machineInfo.find("PRETTY_HOSTNAME");
    const auto osName = osRelease.find("PRETTY_NAME");
    const auto versionId = osRelease.find("VERSION_ID");

    Json info = Json::object();
    // The host name also stands in for a pretty name that is present but empty.
    info["computerName"] = pretty != machineInfo.end() && !pretty->second.empty() ? pretty->second : host;
    info["hostName"] = host;
    info["arch"] = uts.machine;
    // Machines without DMI (most ARM boards, some virtual machines) get a stable stand-in.
    const std::string product = dmiOr(sources, "product_name", std::string("Generic ") + uts.machine);
    info["model"] = product;
    // Tries the version, then the family, then the product name, which is never empty because of
    // its own fallback.
    info["modelName"] = dmiOr(sources, "product_version", dmiOr(sources, "product_family", product));
    info["kernelVersion"] = uts.release;
    info["osRelease"] = osName != osRelease.end() ? osName->second : std::string(uts.sysname);
    putVersion(info, versionId != osRelease.end() ? versionId->second : "");
    info["activeCPUs"] = static_cast<std::int64_t>(sysconf(_SC_NPROCESSORS_ONLN));
    // Each factor is widened before multiplying, so the product is computed in 64 bits: 4194304
    // pages of 4096 bytes are 17179869184 bytes.
    info["memorySize"] =
        static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    info["cpuFrequency"] = cpuFrequency(sources);
    // Without a valid machine id the key is left out, not set to an empty string.
    if (const auto machineId = readMachineId(sources.machineIdFile))
        info["systemGUID"] = applicationDeviceId(*machineId, sources.appId);
    return info;
}

DeviceInfoSources DeviceInfoSources::ofThisInstallation() {
    DeviceInfoSources sources;
    sources.appId = std::string(build::appId);
#if VELQUIN_DEV_OVERRIDES
    // A variable that is set but empty counts as unset and keeps the default path.
    if (const char* file = std::getenv("VELQUIN_MACHINE_ID_FILE"); file != nullptr && file[0] != '\0')
        sources.machineIdFile = file;
#endif
    return sources;
}

std::expected<Json, DeviceError> DeviceInfoService::info() {
    if (cached_) return *cached_;
    auto gathered = gatherDeviceInfo(sources_);
    // Only a success is stored. Later calls return a copy of it, so facts that change while the
    // process runs, such as the host name, stay as first read.
    if (gathered) cached_ = *gathered;
    return gathered;
}

}  // namespace velquin
