#pragma once
#include <gio/gio.h>

#include <functional>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// The library's "local_notifications" channel on the desktop: GNotification on the application,
// which reaches the freedesktop notification server on a plain session and the notification
// portal inside a sandbox. A click on a notification or on one of its buttons comes back as the
// application action "notification-response", whose target carries the notification's id, the
// button's id ("" for the body) and the payload; it is handed to `respond` as {"id", "actionId"
// (null for the body), "payload"}. GNotification has no reply field: responses carry no input.
// Main thread; the application must outlive this object.
class DesktopNotifications {
  public:
    DesktopNotifications(GApplication* application,
                         std::function<void(protocol::NotificationClicked)> respond);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void registerChannel(ChannelEndpoint& endpoint);

  private:
    static void onActivate(GSimpleAction* action, GVariant* target, gpointer self);
    // Without a session bus nothing reaches the desktop's notification service, and
    // g_application_send_notification would drop the notification without a word.
    bool reachable() const;
    void addAction();
    void show(const protocol::ShowNotification& shown, wire::Respond<wire::Nothing> done);

    GApplication* application_;
    std::function<void(protocol::NotificationClicked)> respond_;
    GObjectRef<GSimpleAction> action_;
    SignalConnection activated_;
};

}  // namespace velquin::host
