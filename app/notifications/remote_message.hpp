#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace velquin {

// A push message as the messaging client reports it.
struct RemoteMessage {
    struct AndroidDetails {
        std::optional<std::string> channelId;
        std::optional<std::string> imageUrl;
    };
    struct NotificationPart {
        std::optional<std::string> title;
        std::optional<std::string> body;
        std::optional<AndroidDetails> android;
    };

    std::optional<std::string> messageId;
    std::optional<std::string> from;
    std::optional<std::string> category;
    std::optional<std::string> collapseKey;
    std::vector<std::pair<std::string, std::string>> data;  // in the order the message carries it
    std::optional<NotificationPart> notification;
    std::optional<std::chrono::system_clock::time_point> sentTime;
    std::optional<std::int64_t> ttl;
};

// The message as the page gets it: messageId, from, category, collapseKey, data, notification,
// sentTime (whole milliseconds since the epoch, rounded down), ttl, in that order.
Json messageMap(const RemoteMessage& message);

}  // namespace velquin
