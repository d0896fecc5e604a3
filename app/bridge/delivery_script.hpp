#pragma once
#include <string>

#include "core/json.hpp"

namespace velquin {

// The script that hands `value` to the page: window.SdkReceiveMessage(value) when the page
// defines it, else a window message to itself with target origin "*".
std::string deliveryScript(const Json& value);

}  // namespace velquin
