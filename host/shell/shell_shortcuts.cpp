// The shell window's keyboard shortcuts: page zoom, full screen, reload (development builds) and
// the window that lists them.
#include "host/platform/window_state.hpp"
#include "host/shell/shell_content.hpp"
#include "host/shell/web_view.hpp"

namespace velquin::host {

namespace {

// The accelerators here are only displayed; the working keys are those passed to add() in
// addShortcuts(), so a changed key must be edited in both places. The object id is what the
// "shortcuts" action looks up, and angle brackets are escaped because this is XML.
constexpr const char* shortcutsUi = R"UI(<interface>
  <object class="GtkShortcutsWindow" id="shortcuts">
    <property name="modal">1</property>
    <property name="title">Shortcuts</property>
    <child><object class="GtkShortcutsSection"><property name="section-name">shortcuts</property>
      <child><object class="GtkShortcutsGroup"><property name="title">Page</property>
        <child><object class="GtkShortcutsShortcut"><property name="title">Zoom in</property><property name="accelerator">&lt;Control&gt;plus</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Zoom out</property><property name="accelerator">&lt;Control&gt;minus</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Actual size</property><property name="accelerator">&lt;Control&gt;0</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Back</property><property name="accelerator">&lt;Alt&gt;Left</property></object></child>
      </object></child>
      <child><object class="GtkShortcutsGroup"><property name="title">Window</property>
        <child><object class="GtkShortcutsShortcut"><property name="title">Full screen</property><property name="accelerator">F11</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Leave a payment</property><property name="accelerator">&lt;Control&gt;w</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Keyboard shortcuts</property><property name="accelerator">&lt;Control&gt;question</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Quit</property><property name="accelerator">&lt;Control&gt;q</property></object></child>
      </object></child>
    </object></child>
  </object>
</interface>)UI";

}  // namespace

// Expects to run once, with the window already attached to its application, and `actions` to be
// inserted under the name "shell", the prefix the accelerators use.
void ShellContent::addShortcuts(GSimpleActionGroup* actions) {
    // Set directly, not through setZoom(), which would write the value just read back to the saved
    // state.
    zoom_ = WindowState::load().zoom;
    const auto add = [&](const char* name, void (*activate)(ShellContent*),
                         std::initializer_list<const char*> keys) {
        const auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
        // Swapped, so the handler gets this content as its first argument. Kept in signals_
        // because the group may hold the action longer than this content lives.
        signals_.emplace_back(action.get(), "activate", G_CALLBACK(activate), this, G_CONNECT_SWAPPED);
        g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action.get()));
        // Accelerators belong to the application: without one the action still exists, but no key
        // triggers it.
        if (GtkApplication* application = gtk_window_get_application(window_.get())) {
            std::vector<const char*> accels(keys);
            // GTK reads the list up to a null entry.
            accels.push_back(nullptr);
            gtk_application_set_accels_for_action(application, (std::string("shell.") + name).c_str(),
                                                  accels.data());
        }
    };
    // Steps from zoom_, which setZoom() updates, so repeated presses add up. Control with equal
    // covers layouts where plus needs Shift.
    add("zoom-in", +[](ShellContent* self) { self->setZoom(nextZoom(self->zoom_, +1)); },
        {"<Control>plus", "<Control>equal", "<Control>KP_Add"});
    add("zoom-out", +[](ShellContent* self) { self->setZoom(nextZoom(self->zoom_, -1)); },
        {"<Control>minus", "<Control>KP_Subtract"});
    add("zoom-reset", +[](ShellContent* self) { self->setZoom(1.0); }, {"<Control>0", "<Control>KP_0"});
    add("fullscreen",
        +[](ShellContent* self) {
            // The window is asked each time, since the desktop can also change its full-screen
            // state.
            GtkWindow* window = self->window_.get();
            if (gtk_window_is_fullscreen(window))
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
        },
        {"F11"});
    add("shortcuts",
        +[](ShellContent* self) {
            // A new window is built on each activation. The builder is released when the handler
            // returns; GTK itself keeps a toplevel window alive until it is destroyed.
            const auto builder = GObjectRef<GtkBuilder>::adopt(gtk_builder_new_from_string(shortcutsUi, -1));
            GtkWindow* shown = GTK_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
            gtk_window_set_transient_for(shown, self->window_.get());
            gtk_window_present(shown);
        },
        {"<Control>question"});
#if VELQUIN_DEV_OVERRIDES
    // Portal developers reload their page; a user's build has nothing to reload by hand.
    add("reload",
        +[](ShellContent* self) {
            if (self->webView_) self->webView_->reload();
        },
        {"<Control>r", "F5"});
#else
    // GTK's inspector (Ctrl+Shift+I, Ctrl+Shift+D) would let anyone at the keyboard change the
    // web view's settings: a user's build swallows its keys before the window's own bindings.
    const auto keys = GObjectRef<GtkEventController>::adopt(gtk_event_controller_key_new());
    // The capture phase runs from the window down, so this sees the key before the focused widget
    // does.
    gtk_event_controller_set_propagation_phase(keys.get(), GTK_PHASE_CAPTURE);
    g_signal_connect(keys.get(), "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                    gpointer) -> gboolean {
                         const auto mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK);
                         const guint lower = gdk_keyval_to_lower(key);
                         return mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) &&
                                (lower == GDK_KEY_i || lower == GDK_KEY_d);
                     }),
                     nullptr);
    // The window takes over the reference it is given, so it gets one of its own while `keys`
    // drops its own at the end of the scope.
    gtk_widget_add_controller(GTK_WIDGET(window_.get()), GTK_EVENT_CONTROLLER(GObjectRef(keys).release()));
#endif
}

// Remembers, applies and saves the zoom. Without a web view the value is still kept in zoom_ and
// on record.
void ShellContent::setZoom(double zoom) {
    zoom_ = zoom;
    if (webView_) webView_->setZoom(zoom);
    // Loaded afresh and saved whole, so the other saved window settings keep their values.
    WindowState state = WindowState::load();
    state.zoom = zoom;
    state.save();
}

}  // namespace velquin::host
