#include "host/platform/desktop_notifications.hpp"

#include <string>

#include "notifications/host_notifier.hpp"

namespace velquin::host {

namespace {

constexpr const char* actionName = "notification-response";
constexpr const char* targetType = "(xss)";

GNotificationPriority priorityOf(const std::string& name) {
    if (name == "low") return G_NOTIFICATION_PRIORITY_LOW;
    if (name == "high") return G_NOTIFICATION_PRIORITY_HIGH;
    if (name == "urgent") return G_NOTIFICATION_PRIORITY_URGENT;
    return G_NOTIFICATION_PRIORITY_NORMAL;
}

std::string textOr(const Json& args, const char* key, std::string fallback) {
    const Json* value = presentValue(args, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

// One notification per id: a later one with the same id replaces it, as on other platforms.
std::string notificationIdOf(std::int64_t id) {
    return "notification-" + std::to_string(id);
}

}  // namespace

DesktopNotifications::DesktopNotifications(GApplication* application, std::function<void(Json)> respond)
    : application_(application), respond_(std::move(respond)) {}

DesktopNotifications::~DesktopNotifications() {
    if (!action_) return;
    activated_.disconnect();
    g_action_map_remove_action(G_ACTION_MAP(application_), actionName);
}

void DesktopNotifications::onActivate(GSimpleAction*, GVariant* target, gpointer self) {
    if (target == nullptr || !g_variant_is_of_type(target, G_VARIANT_TYPE(targetType))) return;
    gint64 id = 0;
    const char* actionId = nullptr;
    const char* payload = nullptr;
    g_variant_get(target, "(x&s&s)", &id, &actionId, &payload);
    Json response = Json::object();
    response["id"] = static_cast<std::int64_t>(id);
    response["actionId"] = actionId[0] != '\0' ? Json(actionId) : Json();
    response["payload"] = payload;
    static_cast<DesktopNotifications*>(self)->respond_(std::move(response));
}

bool DesktopNotifications::reachable() const {
    return g_application_get_is_registered(application_) &&
           g_application_get_dbus_connection(application_) != nullptr;
}

void DesktopNotifications::addAction() {
    if (action_) return;
    action_ = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(actionName, G_VARIANT_TYPE(targetType)));
    activated_ =
        SignalConnection(action_.get(), "activate", G_CALLBACK(&DesktopNotifications::onActivate), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_.get()));
}

MethodResult DesktopNotifications::show(const Json& args) {
    const Json* id = args.is_object() ? presentValue(args, "id") : nullptr;
    if (id == nullptr || !id->is_number_integer()) return MethodResult::failure("A notification needs an id");
    const auto number = id->get<std::int64_t>();
    const std::string payload = textOr(args, "payload", "");
    const std::string detailed = std::string("app.") + actionName;
    // GNotification requires a title; the page may leave it out.
    const auto notification =
        GObjectRef<GNotification>::adopt(g_notification_new(textOr(args, "title", "").c_str()));
    if (const Json* body = presentValue(args, "body"); body != nullptr && body->is_string())
        g_notification_set_body(notification.get(), body->get<std::string>().c_str());
    g_notification_set_priority(notification.get(), priorityOf(textOr(args, "priority", "normal")));
    g_notification_set_default_action_and_target_value(
        notification.get(), detailed.c_str(), g_variant_new("(xss)", gint64{number}, "", payload.c_str()));
    if (const Json* buttons = presentValue(args, "buttons"); buttons != nullptr && buttons->is_array())
        for (const Json& button : *buttons) {
            if (!button.is_object()) continue;
            const std::string buttonId = textOr(button, "id", "");
            if (buttonId.empty()) continue;
            g_notification_add_button_with_target_value(
                notification.get(), textOr(button, "label", buttonId).c_str(), detailed.c_str(),
                g_variant_new("(xss)", gint64{number}, buttonId.c_str(), payload.c_str()));
        }
    g_application_send_notification(application_, notificationIdOf(number).c_str(), notification.get());
    return MethodResult::ok(nullptr);
}

void DesktopNotifications::registerChannel(ChannelEndpoint& endpoint) {
    endpoint.setHandler(std::string(localNotificationsChannel),
                        [this](const std::string& method, const Json& args, Reply reply) {
                            if (method == "available") return reply(MethodResult::ok(reachable()));
                            if (method != "initialize" && method != "show")
                                return reply(MethodResult::notImplemented());
                            if (!reachable())
                                return reply(MethodResult::failure(
                                    "No session bus: the desktop's notification service cannot be reached"));
                            addAction();
                            reply(method == "show" ? show(args) : MethodResult::ok(nullptr));
                        });
}

}  // namespace velquin::host
