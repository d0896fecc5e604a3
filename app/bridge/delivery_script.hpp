#pragma once
#include <string>
#include <vector>

#include "core/json.hpp"

namespace velquin {

// A document that events may reach: its origin and the path its documents lie under ("/" where
// the whole origin is the portal's; the loopback origin also serves files and media, so only its
// bundles count there).
struct EventTarget {
    std::string origin;
    std::string pathPrefix;
};

// The script that hands `value` to the page: window.SdkReceiveMessage(value) when the page
// defines it, else a window message to itself addressed to its own origin. It runs only in a
// document of `targets`: after the main frame has gone to another site, that site's page gets
// nothing. The page can change neither location.origin nor the path without a navigation to
// another document.
std::string deliveryScript(const Json& value, const std::vector<EventTarget>& targets);

}  // namespace velquin
