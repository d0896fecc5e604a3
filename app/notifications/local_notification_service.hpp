#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "notifications/importance.hpp"
#include "notifications/notifier.hpp"

namespace velquin {

struct NotificationChannel {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    Importance importance = Importance::high;
    bool operator==(const NotificationChannel&) const = default;
};

// INIT_LOCAL_NOTIFICATIONS as read from the page.
struct NotificationSetup {
    std::string defaultIcon;
    std::optional<NotificationChannel> channel;
};

// SHOW_LOCAL_NOTIFICATION as read from the page.
struct NotificationRequest {
    std::int64_t id = 0;
    std::string iconResName;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<std::string> channelId;
    std::optional<std::string> channelName;
    std::optional<std::string> channelDescription;
    std::optional<std::string> payload;
    std::vector<NotificationButton> buttons;
};

// Where tap events go: the page of the dispatcher that set the service up, while it lives.
using TapSink = std::function<void(const Json& event)>;

inline constexpr std::string_view noChannelMessage =
    "No notification channel configured. Pass channelId/channelName or call "
    "initializeLocalNotifications with a channel first.";

// The page's own notifications on the desktop, and its taps on them as LOCAL_NOTIFICATION_TAPPED
// events. Logic thread only.
class LocalNotificationService {
  public:
    explicit LocalNotificationService(Notifier& notifier) : notifier_(notifier) {}

    // Sets the desktop's service up with `taps` as the receiver of every later response; a
    // channel, when given, becomes the default channel (one set up before is kept otherwise).
    Notifier::Outcome<void> initialise(NotificationSetup setup, TapSink taps);
    // Shows on the request's channel or the default one; fails without either.
    Notifier::Outcome<void> show(const NotificationRequest& request);
    // For push messaging: the platform's runtime permission (nullopt: it has none) and whether
    // notifications reach the user at all.
    Notifier::Outcome<std::optional<bool>> requestPermission() { return notifier_.requestPermission(); }
    boost::asio::awaitable<bool> available() { return notifier_.available(); }

    const std::optional<NotificationChannel>& defaultChannel() const { return defaultChannel_; }

    // The LOCAL_NOTIFICATION_TAPPED event of a response.
    static Json tapEvent(const NotificationResponse& response);

  private:
    Notifier& notifier_;
    std::optional<NotificationChannel> defaultChannel_;
    // Channels the page has set up, by id: the desktop has none, so their importance is kept
    // here and applied to each notification shown on them.
    std::map<std::string, Importance, std::less<>> channels_;
    ComponentLogger log_{logName::pushNotif};
};

}  // namespace velquin
