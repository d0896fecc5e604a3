/*
 * Keeps the notion of channels that the desktop lacks, and translates between the page's requests
 * and the notifier. A successful initialise records the channel's importance and makes it the
 * default; show then reads both to fill in what a request leaves out and to choose the priority.
 * Responses travel the other way, through tapEvent into the sink given to initialise.
 */
#include "notifications/local_notification_service.hpp"

namespace velquin {

Notifier::Outcome<void> LocalNotificationService::initialise(NotificationSetup setup, TapSink taps) {
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    Notifier::ResponseHandler toPage = [taps = std::move(taps)](const NotificationResponse& response) {
        if (taps) taps(tapEvent(response));
    };
    auto ready = co_await notifier_.initialise(std::move(toPage));
    // Leaves before the channel is recorded, so a failed set-up changes neither the default
    // channel nor the known importances.
    if (!ready) co_return std::unexpected(std::move(ready.error()));
    if (setup.channel) {
        // Must come before the move below, which empties the id. Setting up an id again overwrites
        // its importance; other ids stay known.
        channels_[setup.channel->id] = setup.channel->importance;
        defaultChannel_ = std::move(setup.channel);
    }
    log_.info("Local notifications initialized (icon=" + setup.defaultIcon + ")");
    co_return std::expected<void, NotificationError>();
}

Notifier::Outcome<void> LocalNotificationService::show(const NotificationRequest& request) {
    // Id and name fall back separately: a request with only an id borrows the default channel's
    // name. The name is needed to pass the check below but is not sent to the desktop.
    const std::optional<std::string> channelId = request.channelId ? request.channelId
                                                 : defaultChannel_ ? std::optional(defaultChannel_->id)
                                                                   : std::nullopt;
    const std::optional<std::string> channelName = request.channelName ? request.channelName
                                                   : defaultChannel_   ? std::optional(defaultChannel_->name)
                                                                       : std::nullopt;
    if (!channelId || !channelName)
        co_return std::unexpected(NotificationError{NotificationError::Kind::noChannel,
                                                    "Bad state: " + std::string(noChannelMessage)});
    // A channel named only in the request was never given an importance: the usual one.
    const auto known = channels_.find(*channelId);
    const Importance importance = known != channels_.end() ? known->second : Importance::normal;
    Notification notification{.id = request.id,
                              .title = request.title,
                              .body = request.body,
                              .payload = request.payload.value_or(""),
                              .priority = priorityOf(importance),
                              .buttons = request.buttons};
    // The notification is passed by reference and lives in this coroutine's frame, which lasts
    // until the await ends.
    auto shown = co_await notifier_.show(notification);
    if (!shown) log_.error("Notification " + std::to_string(request.id) + " not shown", shown.error().text);
    co_return shown;
}

Json LocalNotificationService::tapEvent(const NotificationResponse& response) {
    // A missing text becomes JSON null, so the page finds the same keys in each event.
    auto textOrNull = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(); };
    Json payload = Json::object();
    payload["id"] = response.id;
    payload["actionId"] = textOrNull(response.actionId);
    payload["input"] = textOrNull(response.input);
    payload["payload"] = textOrNull(response.payload);
    payload["notificationResponseType"] =
        response.actionId ? "selectedNotificationAction" : "selectedNotification";
    Json event = Json::object();
    event["action"] = "LOCAL_NOTIFICATION_TAPPED";
    event["payload"] = std::move(payload);
    return event;
}

}  // namespace velquin
