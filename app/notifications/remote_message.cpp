/*
 * Builds the JSON form of a push message for the page. Absent optional values become null instead
 * of being left out, so the map has the same keys for every message, and nested parts are built by
 * the same rule.
 */
#include "notifications/remote_message.hpp"

namespace velquin {

namespace {

Json textOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

Json notificationMap(const std::optional<RemoteMessage::NotificationPart>& part) {
    if (!part) return nullptr;
    Json map = Json::object();
    map["title"] = textOrNull(part->title);
    map["body"] = textOrNull(part->body);
    // Set before the check so that the key exists even without Android details.
    map["android"] = nullptr;
    if (part->android) {
        Json android = Json::object();
        android["channelId"] = textOrNull(part->android->channelId);
        android["imageUrl"] = textOrNull(part->android->imageUrl);
        map["android"] = std::move(android);
    }
    return map;
}

}  // namespace

Json messageMap(const RemoteMessage& message) {
    Json map = Json::object();
    map["messageId"] = textOrNull(message.messageId);
    map["from"] = textOrNull(message.from);
    map["category"] = textOrNull(message.category);
    map["collapseKey"] = textOrNull(message.collapseKey);
    Json data = Json::object();
    // A key that occurs twice in the message keeps its last value.
    for (const auto& [key, value] : message.data) data[key] = value;
    map["data"] = std::move(data);
    map["notification"] = notificationMap(message.notification);
    map["sentTime"] = nullptr;
    if (message.sentTime) {
        // floor, not the default truncation: a time before 1970 still rounds down.
        const auto since =
            std::chrono::floor<std::chrono::milliseconds>(message.sentTime->time_since_epoch());
        // A time 1.5 ms before the epoch gives -2 here, where truncation would give -1.
        map["sentTime"] = since.count();
    }
    map["ttl"] = message.ttl ? Json(*message.ttl) : Json();
    return map;
}

}  // namespace velquin
