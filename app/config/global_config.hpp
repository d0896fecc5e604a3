#pragma once
#include <optional>
#include <vector>

#include "core/json.hpp"
#include "sdk/sdk_entry.hpp"

namespace velquin {

// The global configuration: the web bundles, the first being the main one the shell shows.
struct GlobalConfig {
    std::vector<SdkEntry> sdks;

    // From a configuration document; nullopt when the document is not valid ("id" not a text,
    // "all_flutter_sdks" not a list of entry objects).
    static std::optional<GlobalConfig> fromDocument(const Json& document);
};

}  // namespace velquin
