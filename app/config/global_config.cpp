/*
 * Turns a configuration document into the list of bundles, or rejects it as a whole.
 */
#include "config/global_config.hpp"

#include <algorithm>

namespace velquin {

std::optional<GlobalConfig> GlobalConfig::fromDocument(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    if (const auto id = document.find("id"); id != document.end() && !id->is_null() && !id->is_string())
        return std::nullopt;
    GlobalConfig config;
    const auto list = document.find("all_flutter_sdks");
    // A missing or null list is a valid configuration without bundles, not a rejected document.
    if (list == document.end() || list->is_null()) return config;
    // All entries are checked before the first is converted.
    if (!list->is_array() || !std::all_of(list->begin(), list->end(), SdkEntry::isValidObject))
        return std::nullopt;
    for (const auto& object : *list) config.sdks.push_back(SdkEntry::fromJson(object));
    return config;
}

}  // namespace velquin
