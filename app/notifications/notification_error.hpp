#pragma once
#include <string>

namespace velquin {

// Why a local notification could not be set up or shown; `text` is what the page is answered.
struct NotificationError {
    enum class Kind {
        unavailable,  // the desktop has no notification service this client can reach
        refused,      // the notification service (or the host) refused the request
        noChannel,    // shown without a channel, and none was set up before
    };
    Kind kind;
    std::string text;
    bool operator==(const NotificationError&) const = default;
};

}  // namespace velquin
