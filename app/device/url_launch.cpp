#include "device/url_launch.hpp"

#include <algorithm>
#include <cctype>

namespace velquin {

std::string launchModeOf(std::string_view mode) {
    for (const std::string_view known : {"inAppBrowserView", "inAppWebView", "platformDefault"})
        if (mode == known) return std::string(known);
    return "externalApplication";
}

std::expected<std::string, DeviceError> checkLaunchUrl(std::string_view url, std::string_view mode) {
    const auto colon = url.find(':');
    const bool schemeOk =
        colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
        std::all_of(url.begin(), url.begin() + colon,
                    [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    const bool clean =
        std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
    if (!schemeOk || !clean)
        return std::unexpected(
            DeviceError{DeviceError::Kind::invalidUrl, "Invalid URL: " + std::string(url)});
    std::string scheme(url.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool inApp = mode == "inAppBrowserView" || mode == "inAppWebView";
    if (inApp && scheme != "http" && scheme != "https")
        return std::unexpected(DeviceError{DeviceError::Kind::inAppNeedsWeb, std::string(inAppNeedsHttp)});
    return std::string(url);
}

}  // namespace velquin
