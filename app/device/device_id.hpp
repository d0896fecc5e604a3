#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The installation's machine id (32 hexadecimal digits in /etc/machine-id), or nullopt when the
// file is missing, empty or malformed. Any thread.
std::optional<std::string> readMachineId(const std::filesystem::path& file);

// This application's id for the machine: HMAC-SHA256 of the machine id keyed by the application
// id, its first 16 bytes written as a lower-case version-4 UUID. The machine id itself is shared
// by every program on the system and must not reach web content; the derived one is stable for
// the installation but useless for linking the user across applications. Any thread.
std::string applicationDeviceId(std::string_view machineId, std::string_view appId);

}  // namespace velquin
