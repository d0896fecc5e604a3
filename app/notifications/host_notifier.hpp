#pragma once
#include <string_view>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "notifications/notifier.hpp"

namespace velquin {

// The host's notification service and the library's channel for the user's responses
// (core/host_protocol.hpp).
inline constexpr std::string_view localNotificationsChannel = protocol::LocalNotificationsChannel::name;
inline constexpr std::string_view notificationResponsesChannel = protocol::NotificationResponsesChannel::name;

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

  private:
    template <class Message>
    Outcome<void> call(Message message);

    HostChannels& host_;
    ResponseHandler onResponse_;
};

}  // namespace velquin
