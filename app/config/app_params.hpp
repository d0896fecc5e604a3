#pragma once
#include <string>
#include <utility>
#include <vector>

#include "log/component_logger.hpp"

namespace velquin {

class AppVariant;

// Query parameters that identify the installation to the CDN, in their fixed order.
using AppParams = std::vector<std::pair<std::string, std::string>>;

// What this build and machine say about themselves; empty texts are left out of the params.
struct InstallationFacts {
    std::string bundleId;
    std::string appVersion;
    std::string buildNumber;
    std::string platform;
    std::string osVersion;

    static InstallationFacts ofThisBuild();
};

AppParams buildAppParams(const InstallationFacts& facts, const AppVariant& variant);

// `url` with the params merged into its query (a param replaces a query parameter of the same
// name), percent-encoded; the URL unchanged when it cannot be parsed (logged).
std::string appendAppParams(const std::string& url, const AppParams& params, const ComponentLogger& log);

}  // namespace velquin
