#pragma once
#include <functional>
#include <string_view>

#include "notifications/messaging_client.hpp"

namespace velquin {

inline constexpr std::string_view pushUnavailable = "Push messaging is not available on this platform";

// The messaging client of a desktop without a push service for it: whatever needs the service
// fails with pushUnavailable. The permission is the desktop's (authorized while notifications
// reach the user, denied otherwise), no app is initialised, and no message ever started the
// client or arrives.
class UnavailableMessagingClient : public MessagingClient {
  public:
    explicit UnavailableMessagingClient(std::function<boost::asio::awaitable<bool>()> notificationsAvailable)
        : notificationsAvailable_(std::move(notificationsAvailable)) {}

    Outcome<MessagingApp> initializeApp(const MessagingOptions& options) override;
    std::vector<MessagingApp> apps() override { return {}; }
    std::expected<MessagingApp, MessagingError> defaultApp() override;
    Outcome<AuthorizationStatus> requestPermission(const PermissionRequest& request) override;
    Outcome<std::optional<std::string>> token() override;
    Outcome<void> subscribeToTopic(const std::string& topic) override;
    Outcome<void> unsubscribeFromTopic(const std::string& topic) override;
    Outcome<std::optional<RemoteMessage>> initialMessage() override;
    void onForegroundMessage(MessageHandler) override {}
    void onMessageOpenedApp(MessageHandler) override {}

  private:
    std::function<boost::asio::awaitable<bool>()> notificationsAvailable_;
};

}  // namespace velquin
