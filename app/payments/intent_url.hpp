#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// An "intent://target#Intent;key=value;...;end" link of a checkout (a banking app's hand-off).
struct IntentUrl {
    std::string target;
    std::map<std::string, std::string, std::less<>> parameters;
};

// Reads an intent link; nullopt when the URL is not one.
std::optional<IntentUrl> parseIntentUrl(std::string_view url);

// What opening an intent link tries, in order: the app that handles its scheme (when that fails,
// the fallback), then the fallback, which is opened without looking at its result.
struct IntentLaunch {
    std::optional<std::string> app;       // scheme + "://" + target
    std::optional<std::string> fallback;  // the decoded browser fallback, else the store page of the package
};

IntentLaunch intentLaunchOf(const IntentUrl& intent);

// What the payment views do with a navigation request, by its scheme.
enum class SchemeRule { allow, openIntent, cancel };
SchemeRule schemeRuleOf(std::string_view url);

}  // namespace velquin
