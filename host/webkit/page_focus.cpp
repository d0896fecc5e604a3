/*
 * Keeps Tab moving one widget at a time around a web view. One function takes the focus away from
 * text views inside the view; the other watches the window's keys and tells by event time a Tab
 * the page hands back from a new key press.
 */
#include "host/webkit/page_focus.hpp"

#include <webkit/webkit.h>

namespace velquin::host {

void letTabLeavePage(GtkWidget* webView) {
    // Looks at direct children only, and only at those that exist when this is called.
    for (GtkWidget* child = gtk_widget_get_first_child(webView); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT_VIEW(child)) gtk_widget_set_can_focus(child, FALSE);
}

namespace {

bool isTab(guint key) {
    return key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab;
}

}  // namespace

void moveOnceForTabLeavingPage(GtkWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the window sees the key before the focused widget does, so a Tab meant
    // for the page is noted before the page handles it.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    // The time of the last Tab a web view had the focus for: the handed-back one carries it too.
    auto* pageTab = new guint32(0);
    g_object_set_data_full(G_OBJECT(keys), "page-tab", pageTab,
                           [](gpointer p) { delete static_cast<guint32*>(p); });
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* controller, guint key, guint, GdkModifierType,
                                    gpointer data) -> gboolean {
                         if (!isTab(key)) return FALSE;
                         auto& pageTab = *static_cast<guint32*>(data);
                         const guint32 time =
                             gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(controller));
                         GtkWidget* focus = gtk_root_get_focus(
                             GTK_ROOT(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller))));
                         if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus)) {
                             pageTab = time;
                             return FALSE;
                         }
                         // A Tab at time 5000 with the page focused is stored and let through;
                         // delivered again at 5000 with a button focused, it is swallowed, while
                         // the next press at 5200 moves on. Zero means no event time and would
                         // otherwise match the initial value.
                         return time != 0 && time == pageTab;
                     }),
                     pageTab);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace velquin::host
