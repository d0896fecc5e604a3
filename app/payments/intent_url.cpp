#include "payments/intent_url.hpp"

#include "core/ascii.hpp"
#include "core/percent_encoding.hpp"

namespace velquin {

std::optional<IntentUrl> parseIntentUrl(std::string_view url) {
    constexpr std::string_view prefix = "intent://";
    if (url.size() < prefix.size() || asciiLower(url.substr(0, prefix.size())) != prefix) return std::nullopt;
    constexpr std::string_view marker = "#Intent;";
    const auto at = url.find(marker);
    IntentUrl intent;
    intent.target =
        std::string(url.substr(prefix.size(), at == std::string_view::npos ? url.npos : at - prefix.size()));
    std::string_view rest =
        at == std::string_view::npos ? std::string_view() : url.substr(at + marker.size());
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Pieces without a key ("end", "=x") say nothing; a later key overrides an earlier one.
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        intent.parameters.insert_or_assign(std::string(piece.substr(0, equals)),
                                           std::string(piece.substr(equals + 1)));
    }
    return intent;
}

namespace {

// A checkout page is outside content: what it hands to the desktop must name another app, never
// a local file or content that a browser would run with the desktop user's rights.
bool opensAnotherApp(std::string_view uri) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto colon = uri.find(':');
    if (colon == 0 || colon == std::string_view::npos || !letter(uri[0])) return false;
    for (const char c : uri.substr(0, colon))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    const std::string scheme = asciiLower(uri.substr(0, colon));
    for (std::string_view local : {"file", "javascript", "data", "blob", "about", "intent"})
        if (scheme == local) return false;
    return true;
}

}  // namespace

IntentLaunch intentLaunchOf(const IntentUrl& intent) {
    IntentLaunch launch;
    const auto value = [&intent](std::string_view key) -> std::string {
        const auto it = intent.parameters.find(key);
        return it != intent.parameters.end() ? it->second : std::string();
    };
    if (const auto scheme = value("scheme"); !scheme.empty()) launch.app = scheme + "://" + intent.target;
    if (const auto fallback = value("S.browser_fallback_url"); !fallback.empty()) {
        // An escape that does not decode is kept as written.
        launch.fallback = strictPercentDecode(fallback).value_or(fallback);
    } else if (const auto package = value("package"); !package.empty()) {
        launch.fallback = "market://details?id=" + package;
    }
    if (launch.app && !opensAnotherApp(*launch.app)) launch.app.reset();
    if (launch.fallback && !opensAnotherApp(*launch.fallback)) launch.fallback.reset();
    return launch;
}

SchemeRule schemeRuleOf(std::string_view url) {
    const auto colon = url.find(':');
    // No scheme before a "/", "?" or "#": a relative reference.
    const auto delimiter = url.find_first_of("/?#");
    if (colon == std::string_view::npos || (delimiter != std::string_view::npos && delimiter < colon))
        return SchemeRule::allow;
    const std::string scheme = asciiLower(url.substr(0, colon));
    for (std::string_view allowed : {"", "http", "https", "about", "data", "blob", "javascript"})
        if (scheme == allowed) return SchemeRule::allow;
    return scheme == "intent" ? SchemeRule::openIntent : SchemeRule::cancel;
}

}  // namespace velquin
