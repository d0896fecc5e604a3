/*
 * Turns URLs into normalised origins, gathers those that belong to the client, and picks a
 * request's CORS grant by looking its Origin up among them. clientOrigins builds the list through
 * originOf and loopbackOrigin; corsAllowOrigin then compares against it. originInRawHead scans raw
 * bytes for the field instead of relying on a parsed request. No state is kept between calls.
 */
#include "server/client_origins.hpp"

#include <algorithm>
#include <cctype>

namespace velquin {

namespace {

void lowerCase(std::string& text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string originOf(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return {};
    std::string scheme(url.substr(0, schemeEnd));
    std::string authority(url.substr(schemeEnd + 3, url.find_first_of("/?#", schemeEnd + 3) - schemeEnd - 3));
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    lowerCase(scheme);
    lowerCase(authority);
    if ((scheme == "https" && authority.ends_with(":443")) ||
        (scheme == "http" && authority.ends_with(":80")))
        authority.erase(authority.rfind(':'));
    return scheme + "://" + authority;
}

std::string loopbackOrigin(int port) {
    return "https://localhost:" + std::to_string(port);
}

std::vector<std::string> clientOrigins(std::optional<int> serverPort,
                                       const std::vector<std::pair<std::string, std::string>>& devServers) {
    std::vector<std::string> origins;
    if (serverPort) origins.push_back(loopbackOrigin(*serverPort));
    // URLs without "://" are skipped: an empty entry in the list would match an empty Origin
    // value.
    for (const auto& [id, url] : devServers)
        if (auto origin = originOf(url); !origin.empty()) origins.push_back(std::move(origin));
    return origins;
}

std::optional<std::string> corsAllowOrigin(std::optional<std::string_view> origin,
                                           const std::vector<std::string>& ours) {
    if (!origin) return "*";
    // Browsers write origins in lower case; "null" and anything else unknown match nothing.
    for (const auto& own : ours)
        if (equalsIgnoringCase(*origin, own)) return own;
    return std::nullopt;
}

// The result is a view into `head`, so it is valid only as long as those bytes are.
std::optional<std::string_view> originInRawHead(std::string_view head) {
    constexpr std::string_view name = "origin:";
    for (std::size_t start = 0; start < head.size();) {
        // A last line cut off before its newline still counts, ending at the end of the bytes.
        const std::size_t end = std::min(head.find('\n', start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (line.empty() || line == "\r") break;  // the end of the head
        if (line.size() >= name.size() && equalsIgnoringCase(line.substr(0, name.size()), name))
            return trimmed(line.substr(name.size()));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace velquin
