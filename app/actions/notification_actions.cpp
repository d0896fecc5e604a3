#include <cmath>

#include "actions/detail/action_row.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "notifications/local_notification_service.hpp"

namespace velquin::actions {

namespace {

constexpr std::string_view initAction = "INIT_LOCAL_NOTIFICATIONS";

// The channel of INIT_LOCAL_NOTIFICATIONS: nullopt when absent or not a map; its missing keys
// are answered (not logged), its wrongly typed ones fail the action.
std::expected<std::optional<NotificationChannel>, CallResult> channelOf(const Json* given) {
    if (given == nullptr || !given->is_object()) return std::nullopt;
    const char* const keys[] = {"id", "name", "description"};
    auto texts = textsOf(*given, keys, initAction, Check::lenient);
    if (!texts) return failedResult(std::move(texts.error()));
    auto& [id, name, description] = *texts;
    if (!id || !name) return std::unexpected(CallResult(failureResult("channel must include id and name")));
    return NotificationChannel{*id, *name, description, importanceOf(presentValue(*given, "importance"))};
}

struct InitLocalNotifications {
    std::optional<std::string> defaultIcon;
    const Json* channel = nullptr;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        using R = InitLocalNotifications;
        return std::tuple{decode::text("defaultIcon", &R::defaultIcon)
                              .requiredNonEmpty("Missing \"defaultIcon\" in payload"),
                          decode::answerMissing<R>(), decode::value("channel", &R::channel)};
    }
};

Answer initLocalNotifications(const ActionServices& services, const ActionCall& call,
                              InitLocalNotifications request) {
    auto channel = channelOf(request.channel);
    if (!channel) co_return std::move(channel.error());
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    NotificationSetup setup{*request.defaultIcon, std::move(*channel)};
    TapSink taps = call.dispatcher.laterDelivery();
    const auto ready = co_await services.notifications->initialise(std::move(setup), std::move(taps));
    if (!ready) co_return failCall(ready.error().text);
    co_return successResult();
}

// The integer part of a notification's "id"; nullopt when absent.
PayloadRead<std::optional<std::int64_t>> notificationId(const Json& payload, const char* key,
                                                        std::string_view action, Check check) {
    auto number = numberIn(payload, key, action, check);
    if (!number) return std::unexpected(std::move(number.error()));
    const Json* id = *number;
    if (id == nullptr) return std::nullopt;
    if (id->is_number_integer() && !id->is_number_unsigned()) return id->get<std::int64_t>();
    const double value = std::trunc(id->get<double>());
    // Beyond 2^63 a notification id would wrap: refused rather than shown under another id.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        return failCall(std::string(action) + ": \"id\" is out of range");
    return static_cast<std::int64_t>(value);
}

// The buttons of a notification: [{"id", "title"}], each id non-empty.
PayloadRead<std::vector<NotificationButton>> notificationButtons(const Json& payload, const char* key,
                                                                 std::string_view action, Check) {
    std::vector<NotificationButton> buttons;
    const Json* given = presentValue(payload, key);
    if (given == nullptr) return buttons;
    auto malformed = [action] {
        return failCall(std::string(action) + ": \"actions\" must be a list of {\"id\", \"title\"} texts");
    };
    if (!given->is_array()) return malformed();
    for (const Json& item : *given) {
        const Json* id = item.is_object() ? presentValue(item, "id") : nullptr;
        const Json* title = item.is_object() ? presentValue(item, "title") : nullptr;
        if (id == nullptr || title == nullptr || !id->is_string() || !title->is_string() ||
            id->get<std::string>().empty())
            return malformed();
        buttons.push_back({id->get<std::string>(), title->get<std::string>()});
    }
    return buttons;
}

struct ShowLocalNotification {
    std::optional<std::int64_t> id;
    std::optional<std::string> iconResName, title, body, channelId, channelName, channelDescription, payload;
    std::vector<NotificationButton> buttons;
    static constexpr Check check = Check::lenient;
    static constexpr std::string_view missing = "Payload must include id (int) and iconResName";
    static constexpr auto fields() {
        using R = ShowLocalNotification;
        return std::tuple{decode::field("id", &R::id, &notificationId).required(missing),
                          decode::text("iconResName", &R::iconResName).required(missing),
                          decode::answerMissing<R>(),
                          decode::text("title", &R::title),
                          decode::text("body", &R::body),
                          decode::text("channelId", &R::channelId),
                          decode::text("channelName", &R::channelName),
                          decode::text("channelDescription", &R::channelDescription),
                          decode::text("payload", &R::payload),
                          decode::field("actions", &R::buttons, &notificationButtons)};
    }
};

Answer showLocalNotification(const ActionServices& services, const ActionCall&, ShowLocalNotification r) {
    const NotificationRequest request{*r.id,
                                      std::move(*r.iconResName),
                                      std::move(r.title),
                                      std::move(r.body),
                                      std::move(r.channelId),
                                      std::move(r.channelName),
                                      std::move(r.channelDescription),
                                      std::move(r.payload),
                                      std::move(r.buttons)};
    const auto shown = co_await services.notifications->show(request);
    if (!shown) co_return failCall(shown.error().text);
    co_return successResult();
}

}  // namespace

std::span<const ActionRow> notificationRows() {
    static constexpr ActionRow rows[] = {
        {"INIT_LOCAL_NOTIFICATIONS", ActionInput::message, decoded<initLocalNotifications>, Failures::answer},
        {"SHOW_LOCAL_NOTIFICATION", ActionInput::message, decoded<showLocalNotification>, Failures::answer},
    };
    return rows;
}

}  // namespace velquin::actions
