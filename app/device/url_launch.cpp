#include "device/url_launch.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>

namespace velquin {

namespace {

// An IRI (RFC 3987) is checked as the URI it maps to: each byte outside ASCII percent-encoded.
std::string asciiForm(std::string_view iri) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string ascii;
    ascii.reserve(iri.size());
    for (const unsigned char c : iri) {
        if (c < 0x80) {
            ascii.push_back(static_cast<char>(c));
        } else {
            ascii.push_back('%');
            ascii.push_back(hex[c >> 4]);
            ascii.push_back(hex[c & 0x0F]);
        }
    }
    return ascii;
}

}  // namespace

std::string launchModeOf(std::string_view mode) {
    for (const std::string_view known : {"inAppBrowserView", "inAppWebView", "platformDefault"})
        if (mode == known) return std::string(known);
    return "externalApplication";
}

std::expected<std::string, DeviceError> checkLaunchUrl(std::string_view url, std::string_view mode) {
    // A relative reference ("example.com", "/a/b") is a URI reference too: it goes to the
    // launcher, whose "false" for what it cannot open is the answer. Spaces, control characters,
    // characters a URI never holds and "%" without two hex digits make no URI at all.
    const std::string ascii = asciiForm(url);
    const auto parsed = boost::urls::parse_uri_reference(ascii);
    if (!parsed)
        return std::unexpected(
            DeviceError{DeviceError::Kind::invalidUrl, "Invalid URL: " + std::string(url)});
    std::string scheme(parsed->scheme());
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool inApp = mode == "inAppBrowserView" || mode == "inAppWebView";
    if (inApp && scheme != "http" && scheme != "https")
        return std::unexpected(DeviceError{DeviceError::Kind::inAppNeedsWeb, std::string(inAppNeedsHttp)});
    return std::string(url);
}

}  // namespace velquin
