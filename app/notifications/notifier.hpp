#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notifications/notification_error.hpp"

namespace velquin {

// How insistently the desktop presents a notification (the desktop's own scale, not the
// page's importance words).
enum class NotificationPriority { low, normal, high, urgent };

struct NotificationButton {
    std::string id;
    std::string label;
    bool operator==(const NotificationButton&) const = default;
};

// One notification as the desktop gets it. A later one with the same id replaces it.
struct Notification {
    std::int64_t id = 0;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::string payload;  // handed back with every response to it
    NotificationPriority priority = NotificationPriority::normal;
    std::vector<NotificationButton> buttons;
    bool operator==(const Notification&) const = default;
};

// The user's answer to a shown notification: a click on its body (no action id) or on one of
// its buttons.
struct NotificationResponse {
    std::int64_t id = 0;
    std::optional<std::string> actionId;
    std::optional<std::string> input;  // text typed into a reply field, where the desktop has one
    std::optional<std::string> payload;
    bool operator==(const NotificationResponse&) const = default;
};

// The desktop's notification service as the library reaches it. Logic thread only; responses
// are reported on the logic thread too.
class Notifier {
  public:
    using ResponseHandler = std::function<void(const NotificationResponse&)>;
    template <class T>
    using Outcome = boost::asio::awaitable<std::expected<T, NotificationError>>;

    virtual ~Notifier() = default;
    // Makes the service ready; from now on every response goes to `onResponse` (replacing the
    // handler of an earlier run).
    virtual Outcome<void> initialise(ResponseHandler onResponse) = 0;
    virtual Outcome<void> show(const Notification& notification) = 0;
    // The runtime permission to post notifications where the platform has one; nullopt where
    // it has none (then nothing is asked).
    virtual Outcome<std::optional<bool>> requestPermission() = 0;
    // Whether notifications can reach the user at all.
    virtual boost::asio::awaitable<bool> available() = 0;
};

}  // namespace velquin
