/*
 * Reads the machine id and derives from it an id specific to one application. The reader accepts
 * only a well-formed id and normalises it, so the keyed hash gets the same bytes however the file
 * was written.
 */
#include "device/device_id.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace velquin {

std::optional<std::string> readMachineId(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string id;
    if (!in || !std::getline(in, id)) return std::nullopt;
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    const bool wellFormed =
        id.size() == 32 && std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!wellFormed) return std::nullopt;
    // The hash is taken over the text, so upper-case digits would otherwise give the same machine
    // a different derived id.
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

std::string applicationDeviceId(std::string_view machineId, std::string_view appId) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), appId.data(), static_cast<int>(appId.size()),
         reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size(), mac.data(), &length);
    // Version 4 and the RFC 4122 variant, as systemd marks its application-specific ids.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string uuid;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += digits[mac[i] >> 4];
        uuid += digits[mac[i] & 0x0F];
    }
    return uuid;
}

}  // namespace velquin
