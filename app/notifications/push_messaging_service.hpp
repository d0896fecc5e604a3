#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "notifications/local_notification_service.hpp"
#include "notifications/messaging_client.hpp"

namespace velquin {

inline constexpr std::string_view missingOptionsError =
    "Payload must include apiKey, appId, messagingSenderId, projectId";
inline constexpr std::string_view missingTopicError = "Missing \"topic\" in payload";

// Push messages for the page through the messaging client: its app, permission, token, topics,
// the message that started the client and the streams of later ones as page events.
// Logic thread only.
class PushMessagingService {
  public:
    template <class T>
    using Outcome = boost::asio::awaitable<std::expected<T, MessagingError>>;
    using EventSink = std::function<void(const Json& event)>;

    PushMessagingService(MessagingClient& client, LocalNotificationService& local)
        : client_(client), local_(local) {}

    // The app's name: the one initialised now, or the one already there (whose options win).
    Outcome<std::string> initializeApp(const MessagingOptions& options);
    Outcome<AuthorizationStatus> requestPermission(bool alert, bool badge, bool sound);
    // Forwards both streams to `sink` from now on, once per page (`page` expires with it); false
    // when that page's listeners were started already and nothing was done.
    bool startListeners(std::weak_ptr<const void> page, EventSink sink);
    // The trimmed topic, subscribed (or unsubscribed).
    Outcome<std::string> subscribeToTopic(std::string_view topic) { return changeTopic(topic, true); }
    Outcome<std::string> unsubscribeFromTopic(std::string_view topic) { return changeTopic(topic, false); }
    // The token, null when the client has none.
    Outcome<Json> token();
    // The message map of the message that started the client, or null.
    Outcome<Json> initialMessage();

  private:
    Outcome<std::string> changeTopic(std::string_view topic, bool subscribe);

    MessagingClient& client_;
    LocalNotificationService& local_;
    ComponentLogger log_{logName::pushNotif};
    // The pages whose listeners are on; a page that is gone is dropped at the next start.
    std::vector<std::weak_ptr<const void>> listeningPages_;
};

// Leading and trailing white space removed (ASCII and the Unicode spaces a keyboard can type).
std::string trimmedTopic(std::string_view text);

}  // namespace velquin
