#include "config/app_params.hpp"

#include <algorithm>
#include <expected>

#include "config/app_variant.hpp"
#include "core/error.hpp"
#include "core/percent_encoding.hpp"
#include "core/settings.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

// The values fill the struct by position, so their order must follow the order of the fields.
InstallationFacts InstallationFacts::ofThisBuild() {
    return {std::string(build::appId), std::string(build::version), std::string(build::buildNumber),
            platformName(), osVersionText()};
}

AppParams buildAppParams(const InstallationFacts& facts, const AppVariant& variant) {
    AppParams params;
    auto add = [&params](const char* name, const std::string& value) {
        if (!value.empty()) params.emplace_back(name, value);
    };
    add("bundleId", facts.bundleId);
    add("appVersion", facts.appVersion);
    add("buildNumber", facts.buildNumber);
    // A variant without a project id gives an empty text here, which `add` leaves out.
    add("projectId", variant.fixedProjectId().value_or(""));
    add("platform", facts.platform);
    add("osVersion", facts.osVersion);
    return params;
}

namespace {

std::unexpected<Error> urlError(std::string_view text) {
    return fail(std::string(text));
}

Result<std::string> withParams(const std::string& url, const AppParams& params) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) return urlError("no scheme");
    const auto hashAt = url.find('#');
    const std::string withoutFragment = url.substr(0, hashAt);
    const std::string fragment = hashAt == std::string::npos ? "" : url.substr(hashAt);
    const auto questionAt = withoutFragment.find('?');
    const std::string base = withoutFragment.substr(0, questionAt);
    auto query = questionAt == std::string::npos
                     ? std::optional<AppParams>(AppParams())
                     : parseQuery(std::string_view(withoutFragment).substr(questionAt + 1));
    if (!query) return urlError(illegalPercentEncoding);
    AppParams merged = std::move(*query);
    for (const auto& [name, value] : params) {
        const auto same =
            std::find_if(merged.begin(), merged.end(), [&](auto& p) { return p.first == name; });
        if (same != merged.end())
            same->second = value;
        else
            merged.emplace_back(name, value);
    }
    std::string out = base + "?";
    for (std::size_t i = 0; i < merged.size(); ++i)
        out += (i ? "&" : "") + queryEncode(merged[i].first) + "=" + queryEncode(merged[i].second);
    return out + fragment;
}

}  // namespace

std::string appendAppParams(const std::string& url, const AppParams& params, const ComponentLogger& log) {
    if (params.empty()) return url;
    auto merged = withParams(url, params);
    if (merged) return std::move(*merged);
    log.error("GlobalStateService: append app params to " + url, merged.error().text);
    return url;
}

}  // namespace velquin
