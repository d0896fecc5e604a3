#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "device/device_error.hpp"

namespace velquin {

// "inAppBrowserView", "inAppWebView" and "platformDefault" stand for themselves; anything else
// means "externalApplication".
std::string launchModeOf(std::string_view mode);

// The URL as it may be handed to the launcher, or the reason it may not: it must be a URI
// reference (RFC 3986; relative ones included, text outside ASCII taken as an IRI), and the in-app
// modes take only http(s).
std::expected<std::string, DeviceError> checkLaunchUrl(std::string_view url, std::string_view mode);

inline constexpr std::string_view inAppNeedsHttp =
    "To use an in-app web view, you must provide an http(s) URL.";

}  // namespace velquin
