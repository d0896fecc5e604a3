#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notifications/remote_message.hpp"

namespace velquin {

// Options of the messaging app, keys as the page names them, in the page's order. The four
// required keys are present (possibly empty); the optional ones only when the page gave them.
struct MessagingOptions {
    std::vector<std::pair<std::string, std::string>> values;
    std::string valueOf(std::string_view key) const;
};

struct MessagingApp {
    std::string name;
    std::string projectId;
};

enum class AuthorizationStatus { authorized, denied, notDetermined, provisional };
std::string_view authorizationName(AuthorizationStatus status);

struct PermissionRequest {
    bool alert = true;
    bool announcement = false;
    bool badge = true;
    bool carPlay = false;
    bool criticalAlert = false;
    bool provisional = false;
    bool sound = true;
    bool providesAppNotificationSettings = false;
    bool operator==(const PermissionRequest&) const = default;
};

// A refusal of the messaging client: `code` as the service names it ("duplicate-app", ...),
// `text` what the page is answered.
struct MessagingError {
    std::string code;
    std::string text;
};

// The push messaging service as the library reaches it. Logic thread only; the streams report
// on the logic thread, in the order messages arrive.
class MessagingClient {
  public:
    template <class T>
    using Outcome = boost::asio::awaitable<std::expected<T, MessagingError>>;
    using MessageHandler = std::function<void(const RemoteMessage&)>;

    virtual ~MessagingClient() = default;
    virtual Outcome<MessagingApp> initializeApp(const MessagingOptions& options) = 0;
    virtual std::vector<MessagingApp> apps() = 0;
    virtual std::expected<MessagingApp, MessagingError> defaultApp() = 0;
    virtual Outcome<AuthorizationStatus> requestPermission(const PermissionRequest& request) = 0;
    // nullopt when the client has no token.
    virtual Outcome<std::optional<std::string>> token() = 0;
    virtual Outcome<void> subscribeToTopic(const std::string& topic) = 0;
    virtual Outcome<void> unsubscribeFromTopic(const std::string& topic) = 0;
    // The message whose notification started the client; nullopt after a normal start.
    virtual Outcome<std::optional<RemoteMessage>> initialMessage() = 0;
    // Subscriptions for the life of the process.
    virtual void onForegroundMessage(MessageHandler handler) = 0;
    virtual void onMessageOpenedApp(MessageHandler handler) = 0;
};

}  // namespace velquin
