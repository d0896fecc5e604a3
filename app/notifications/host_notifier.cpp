/*
 * Carries notifications to the host and clicks back from it. Outgoing requests pass through call,
 * which awaits the host's answer and turns a failure into a NotificationError. Clicks arrive
 * through the message table that attach serves. The two directions share onResponse_: it is empty
 * until initialise has succeeded, and a click before then is acknowledged and goes no further.
 */
#include "notifications/host_notifier.hpp"

#include <array>

namespace velquin {

namespace asio = boost::asio;

namespace {

// Indexed by the value of NotificationPriority, so the order must follow that enum: high is 2 and
// gives "high".
constexpr std::array priorityNames = {"low", "normal", "high", "urgent"};

}  // namespace

void HostNotifier::attach(ChannelEndpoint& library) {
    wire::MessageTable<protocol::NotificationResponsesChannel> table;
    table.on<protocol::NotificationClicked>([this](protocol::NotificationClicked clicked, auto done) {
        if (!clicked.id) return done.fail("Malformed response");
        NotificationResponse response;
        response.id = *clicked.id;
        // An empty action id stays unset, because LocalNotificationService::tapEvent takes a set
        // one for a button click.
        if (clicked.actionId && !clicked.actionId->empty()) response.actionId = clicked.actionId;
        if (clicked.payload) response.payload = *clicked.payload;
        // Answered first: what the page does with the event is not the host's.
        done();
        if (onResponse_) onResponse_(response);
    });
    std::move(table).serve(library);
}

template <class Message>
Notifier::Outcome<void> HostNotifier::call(Message message) {
    const auto answer = co_await host_.ask(std::move(message));
    if (answer) co_return std::expected<void, NotificationError>();
    if (answer.error().notImplemented)
        co_return std::unexpected(
            NotificationError{NotificationError::Kind::unavailable, std::string(notificationsUnavailable)});
    co_return std::unexpected(NotificationError{NotificationError::Kind::refused, answer.error().text});
}

Notifier::Outcome<void> HostNotifier::initialise(ResponseHandler onResponse) {
    auto ready = co_await call(protocol::InitializeNotifications{});
    // Responses go to the newest set-up only once the desktop has taken it.
    if (ready) onResponse_ = std::move(onResponse);
    co_return ready;
}

// The coroutine reads the reference only once it is awaited, so the caller must keep the
// notification alive until then.
Notifier::Outcome<void> HostNotifier::show(const Notification& notification) {
    protocol::ShowNotification shown;
    shown.id = notification.id;
    shown.title = notification.title;
    shown.body = notification.body;
    shown.payload = notification.payload;
    shown.priority = priorityNames[static_cast<std::size_t>(notification.priority)];
    for (const NotificationButton& button : notification.buttons)
        shown.buttons.push_back({button.id, button.label});
    co_return co_await call(std::move(shown));
}

Notifier::Outcome<std::optional<bool>> HostNotifier::requestPermission() {
    co_return std::optional<bool>();
}

asio::awaitable<bool> HostNotifier::available() {
    const auto answer = co_await host_.ask(protocol::NotificationsAvailable{});
    // A failed ask counts as unavailable; the answer is dereferenced only when there is one.
    co_return answer&&* answer;
}

}  // namespace velquin
