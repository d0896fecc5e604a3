#include "notifications/host_notifier.hpp"

#include <array>

namespace velquin {

namespace asio = boost::asio;

namespace {

constexpr std::array priorityNames = {"low", "normal", "high", "urgent"};

Json textOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

}  // namespace

void HostNotifier::attach(ChannelEndpoint& library) {
    library.setHandler(std::string(notificationResponsesChannel),
                       [this](const std::string& method, const Json& args, Reply reply) {
                           if (method != "response") return reply(MethodResult::notImplemented());
                           const auto response = responseOf(args);
                           if (!response) return reply(MethodResult::failure("Malformed response"));
                           // Answered first: what the page does with the event is not the host's.
                           reply(MethodResult::ok(nullptr));
                           if (onResponse_) onResponse_(*response);
                       });
}

std::optional<NotificationResponse> HostNotifier::responseOf(const Json& args) {
    if (!args.is_object()) return std::nullopt;
    const Json* id = presentValue(args, "id");
    const Json* actionId = presentValue(args, "actionId");
    const Json* payload = presentValue(args, "payload");
    if (id == nullptr || !id->is_number_integer()) return std::nullopt;
    if ((actionId != nullptr && !actionId->is_string()) || (payload != nullptr && !payload->is_string()))
        return std::nullopt;
    NotificationResponse response;
    response.id = id->get<std::int64_t>();
    if (actionId != nullptr && !actionId->get<std::string>().empty())
        response.actionId = actionId->get<std::string>();
    if (payload != nullptr) response.payload = payload->get<std::string>();
    return response;
}

// Arguments of the awaited calls are named: GCC 12 destroys temporaries of a co_await expression
// twice.
Notifier::Outcome<void> HostNotifier::call(std::string method, Json args) {
    std::string channel(localNotificationsChannel);
    const MethodResult answer = co_await host_.call(std::move(channel), std::move(method), std::move(args));
    switch (answer.kind) {
        case MethodResult::Kind::success:
            co_return std::expected<void, NotificationError>();
        case MethodResult::Kind::notImplemented:
            co_return std::unexpected(NotificationError{NotificationError::Kind::unavailable,
                                                        std::string(notificationsUnavailable)});
        case MethodResult::Kind::error:
            break;
    }
    co_return std::unexpected(NotificationError{NotificationError::Kind::refused, answer.error});
}

Notifier::Outcome<void> HostNotifier::initialise(ResponseHandler onResponse) {
    std::string method = "initialize";
    Json none = Json::object();
    auto ready = co_await call(std::move(method), std::move(none));
    // Responses go to the newest set-up only once the desktop has taken it.
    if (ready) onResponse_ = std::move(onResponse);
    co_return ready;
}

Notifier::Outcome<void> HostNotifier::show(const Notification& notification) {
    Json buttons = Json::array();
    for (const NotificationButton& button : notification.buttons)
        buttons.push_back(Json{{"id", button.id}, {"label", button.label}});
    Json args = Json::object();
    args["id"] = notification.id;
    args["title"] = textOrNull(notification.title);
    args["body"] = textOrNull(notification.body);
    args["payload"] = notification.payload;
    args["priority"] = priorityNames[static_cast<std::size_t>(notification.priority)];
    args["buttons"] = std::move(buttons);
    std::string method = "show";
    co_return co_await call(std::move(method), std::move(args));
}

Notifier::Outcome<std::optional<bool>> HostNotifier::requestPermission() {
    co_return std::optional<bool>();
}

asio::awaitable<bool> HostNotifier::available() {
    std::string channel(localNotificationsChannel), method("available");
    const MethodResult answer = co_await host_.call(std::move(channel), std::move(method));
    co_return answer.kind == MethodResult::Kind::success&& answer.value == true;
}

}  // namespace velquin
