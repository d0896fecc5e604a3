#pragma once
#include <string_view>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "notifications/notifier.hpp"

namespace velquin {

// The host's notification service. Methods: "initialize" (no arguments), "show" with {"id",
// "title", "body" (text or null), "payload", "priority" ("low", "normal", "high", "urgent"),
// "buttons" ([{"id", "label"}])}, "available" (answers a boolean). All but "available" answer
// null when done.
inline constexpr std::string_view localNotificationsChannel = "local_notifications";
// The library's channel for the user's responses: method "response" with {"id", "actionId"
// (text or null for a click on the body), "payload"}.
inline constexpr std::string_view notificationResponsesChannel = "local_notification_responses";

inline constexpr std::string_view notificationsUnavailable =
    "Local notifications are not available here: this client has no desktop notification service";

// Notifier over the host's channels. Logic thread only.
class HostNotifier : public Notifier {
  public:
    explicit HostNotifier(HostChannels& host) : host_(host) {}

    // Takes the host's responses on `library` (whose handlers run on the logic thread).
    void attach(ChannelEndpoint& library);

    Outcome<void> initialise(ResponseHandler onResponse) override;
    Outcome<void> show(const Notification& notification) override;
    // The desktop has no runtime permission of its own: nothing to ask.
    Outcome<std::optional<bool>> requestPermission() override;
    boost::asio::awaitable<bool> available() override;

    // A response as the host reports it; nullopt for anything malformed.
    static std::optional<NotificationResponse> responseOf(const Json& args);

  private:
    Outcome<void> call(std::string method, Json args);

    HostChannels& host_;
    ResponseHandler onResponse_;
};

}  // namespace velquin
