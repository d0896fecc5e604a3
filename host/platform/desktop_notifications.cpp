/*
 * Shows desktop notifications through GLib for requests from a channel and reports clicks on them
 * through respond_. Before sending, a ServerCheck asks the session bus whether a notification
 * server is there, has it started if not, and only then answers the request. Notifications and
 * their buttons all point to one application action, whose parameter says what was clicked;
 * onActivate unpacks it. That action has to be registered for clicks to arrive, so the channel's
 * handlers call addAction before show.
 */
#include "host/platform/desktop_notifications.hpp"

#include <memory>
#include <string>

#include "host/glib/glib_ptr.hpp"

namespace velquin::host {

namespace {

constexpr const char* actionName = "notification-response";
// Notification id as a 64-bit integer, button id, payload. The values built in show and the format
// read in onActivate must keep this layout.
constexpr const char* targetType = "(xss)";
constexpr std::string_view noNotificationServer =
    "No notification server on the session bus: the notification was not shown";

// An unknown or empty name counts as normal priority.
GNotificationPriority priorityOf(const std::string& name) {
    if (name == "low") return G_NOTIFICATION_PRIORITY_LOW;
    if (name == "high") return G_NOTIFICATION_PRIORITY_HIGH;
    if (name == "urgent") return G_NOTIFICATION_PRIORITY_URGENT;
    return G_NOTIFICATION_PRIORITY_NORMAL;
}

// One notification per id: a later one with the same id replaces it, as on other platforms.
std::string notificationIdOf(std::int64_t id) {
    return "notification-" + std::to_string(id);
}

// Whether the bus has the server (running, or started now by activation), then the sending.
struct ServerCheck {
    GObjectRef<GApplication> application;
    GObjectRef<GNotification> notification;
    std::string id;
    wire::Respond<wire::Nothing> done;
    // Not copied, so it must outlive the check; show passes string literals.
    const char* server;
    // False while asking whether the name has an owner, true once a start was requested. It also
    // limits the check to one start attempt.
    bool activating = false;

    // Takes over the raw pointer: either finish gets it at once, or it travels as the call's user
    // data until answered wraps it again.
    static void start(ServerCheck* check) {
        GDBusConnection* bus = g_application_get_dbus_connection(check->application.get());
        if (bus == nullptr) return finish(std::unique_ptr<ServerCheck>(check), false);
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               check->activating ? "StartServiceByName" : "NameHasOwner",
                               check->activating ? g_variant_new("(su)", check->server, 0u)
                                                 : g_variant_new("(s)", check->server),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &ServerCheck::answered, check);
    }
    static void answered(GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ServerCheck> check(static_cast<ServerCheck*>(data));
        GError* raw = nullptr;
        const GlibPtr<GVariant, g_variant_unref> reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
        const GErrorPtr error(raw);
        // For a start request, a reply without an error is enough. The question about the owner
        // also succeeds when the answer is no, so its boolean has to be read.
        bool there = reply != nullptr;
        if (there && !check->activating) {
            gboolean owned = FALSE;
            g_variant_get(reply.get(), "(b)", &owned);
            there = owned != FALSE;
            // Not running: started by activation where the bus knows how.
            if (!there) {
                check->activating = true;
                // Ownership passes to the second call. Without the release the check would be
                // freed here while the bus still holds its pointer.
                return start(check.release());
            }
        }
        finish(std::move(check), there);
    }
    // Both paths of the check end here, so `done` gets one answer: a failure, or success once the
    // notification is handed to GLib.
    static void finish(std::unique_ptr<ServerCheck> check, bool there) {
        if (!there) return check->done.fail(std::string(noNotificationServer));
        g_application_send_notification(check->application.get(), check->id.c_str(),
                                        check->notification.get());
        check->done();
    }
};

}  // namespace

DesktopNotifications::DesktopNotifications(GApplication* application,
                                           std::function<void(protocol::NotificationClicked)> respond)
    : application_(application), respond_(std::move(respond)) {}

DesktopNotifications::~DesktopNotifications() {
    if (!action_) return;
    // The action's handler carries `this`, and a notification may stay on screen longer than this
    // object. Disconnected and removed, the action no longer leads here when it is clicked.
    activated_.disconnect();
    g_action_map_remove_action(G_ACTION_MAP(application_), actionName);
}

void DesktopNotifications::onActivate(GSimpleAction*, GVariant* target, gpointer self) {
    if (target == nullptr || !g_variant_is_of_type(target, G_VARIANT_TYPE(targetType))) return;
    gint64 id = 0;
    const char* actionId = nullptr;
    const char* payload = nullptr;
    // `&s` lends pointers into `target` without copying, so they are good only while it lives.
    g_variant_get(target, "(x&s&s)", &id, &actionId, &payload);
    protocol::NotificationClicked clicked{static_cast<std::int64_t>(id), std::nullopt, payload};
    // An empty id stands for a click on the notification itself and leaves actionId unset.
    if (actionId[0] != '\0') clicked.actionId = actionId;
    static_cast<DesktopNotifications*>(self)->respond_(std::move(clicked));
}

bool DesktopNotifications::reachable() const {
    // Registration is tested first because GApplication must not be asked for its bus connection
    // before it.
    return g_application_get_is_registered(application_) &&
           g_application_get_dbus_connection(application_) != nullptr;
}

void DesktopNotifications::addAction() {
    // Makes repeated calls harmless: the handlers call this for initialisation and again for each
    // notification.
    if (action_) return;
    action_ = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(actionName, G_VARIANT_TYPE(targetType)));
    activated_ =
        SignalConnection(action_.get(), "activate", G_CALLBACK(&DesktopNotifications::onActivate), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_.get()));
}

void DesktopNotifications::show(const protocol::ShowNotification& shown, wire::Respond<wire::Nothing> done) {
    if (!shown.id) return done.fail("A notification needs an id");
    const std::int64_t number = *shown.id;
    // The "app." prefix refers to the application's own action map, where addAction puts the
    // action under its bare name.
    const std::string detailed = std::string("app.") + actionName;
    // GNotification requires a title; the page may leave it out.
    const auto notification =
        GObjectRef<GNotification>::adopt(g_notification_new(shown.title.value_or("").c_str()));
    if (shown.body) g_notification_set_body(notification.get(), shown.body->c_str());
    g_notification_set_priority(notification.get(), priorityOf(shown.priority));
    // A click outside the buttons sends the empty button id. GLib takes over the newly built
    // variant, so it is not released here.
    g_notification_set_default_action_and_target_value(
        notification.get(), detailed.c_str(),
        g_variant_new("(xss)", gint64{number}, "", shown.payload.c_str()));
    for (const auto& button : shown.buttons) {
        // Without an id, a click on the button could not be told from one on the notification. A
        // button with an id but no label shows its id.
        if (button.id.empty()) continue;
        g_notification_add_button_with_target_value(
            notification.get(), (button.label.empty() ? button.id : button.label).c_str(), detailed.c_str(),
            g_variant_new("(xss)", gint64{number}, button.id.c_str(), shown.payload.c_str()));
    }
    // GLib sends the notification later and only warns when nothing on the bus takes it; asking
    // the bus first lets the page learn that it was not shown.
    const bool sandboxed = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP") != nullptr;
    // In a Flatpak or Snap the portal's bus name is checked instead of the notification server's.
    // The new object has no owner here: the check frees itself when it finishes.
    ServerCheck::start(new ServerCheck{
        GObjectRef<GApplication>::ref(application_), notification, notificationIdOf(number), std::move(done),
        sandboxed ? "org.freedesktop.portal.Desktop" : "org.freedesktop.Notifications"});
}

void DesktopNotifications::registerChannel(ChannelEndpoint& endpoint) {
    using namespace protocol;
    wire::MessageTable<LocalNotificationsChannel> table;
    table.on<NotificationsAvailable>([this](auto, auto answer) { answer(reachable()); });
    // Without a session bus nothing reaches the desktop's notification service.
    const auto unreachable = "No session bus: the desktop's notification service cannot be reached";
    table.on<InitializeNotifications>([this, unreachable](auto, auto done) {
        if (!reachable()) return done.fail(unreachable);
        addAction();
        done();
    });
    // The action is added here as well, so a notification shown without an earlier initialisation
    // still reports its clicks.
    table.on<ShowNotification>([this, unreachable](ShowNotification shown, auto done) {
        if (!reachable()) return done.fail(unreachable);
        addAction();
        show(shown, std::move(done));
    });
    std::move(table).serve(endpoint);
}

}  // namespace velquin::host
