#pragma once
#include <string_view>

#include "core/json.hpp"
#include "notifications/notifier.hpp"

namespace velquin {

// The page's importance of a notification channel, in the words of a cross-platform
// notification API.
enum class Importance { none, min, low, normal, high, max };

// An integer 0 to 5 or one of the words "none", "min", "low", "default", "high", "max" in any
// case; anything else, absent (null) included, is high.
Importance importanceOf(const Json* given);

std::string_view importanceName(Importance importance);

// The desktop has no channels; a channel's importance becomes each notification's priority.
// Urgent is left to what must not wait (calls, alarms): desktops keep such notifications on
// screen until dismissed, which no importance word asks for. "none" cannot hide a notification
// on the desktop, so it is shown as low.
NotificationPriority priorityOf(Importance importance);

}  // namespace velquin
