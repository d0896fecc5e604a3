/*
 * Keeps the window's size, maximised flag and page zoom in a small JSON file. Restoring reads the
 * file, applies size and maximised state to the window, and connects a close handler that writes
 * them back. Saving starts from the file's current contents, so values the window does not know,
 * such as the zoom, survive.
 */
#include "host/platform/window_state.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "host/glib/gobject_ref.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {

// Must stay in ascending order: nextZoom() takes the first match from either end, and load() uses
// the first and last entries as its limits.
constexpr std::array zoomLevels = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr int smallest = 360;

// The work area a new window gets: the first monitor's geometry (X11 and Wayland alike tell no
// more before the window is mapped).
GdkRectangle screenArea(GtkWindow* window) {
    // Stands when the display lists no monitor.
    GdkRectangle area{0, 0, 1280, 800};
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window)));
    if (g_list_model_get_n_items(monitors) > 0) {
        const auto monitor = GObjectRef<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
        gdk_monitor_get_geometry(monitor.get(), &area);
    }
    return area;
}

}  // namespace

std::filesystem::path WindowState::file() {
    return std::filesystem::path(g_get_user_state_dir()) / std::string(build::appId) / "window-state.json";
}

WindowState WindowState::load(const std::filesystem::path& file) {
    WindowState state;
    std::ifstream in(file);
    if (!in) return state;
    std::stringstream text;
    text << in.rdbuf();
    const Json saved = parseJson(text.str()).value_or(Json());
    if (!saved.is_object()) return state;
    // A missing key or a value of another type gives the fallback, so one bad entry does not spoil
    // the others.
    const auto number = [&saved](const char* key, double fallback) {
        const auto it = saved.find(key);
        return it != saved.end() && it->is_number() ? it->get<double>() : fallback;
    };
    // Clamped while still a double, because converting a double outside int's range is undefined
    // behaviour.
    state.width = static_cast<int>(std::clamp(number("width", 0), 0.0, 100000.0));
    state.height = static_cast<int>(std::clamp(number("height", 0), 0.0, 100000.0));
    const auto maximized = saved.find("maximized");
    // Only an explicit false gives a window that is not maximised.
    state.maximized = maximized == saved.end() || !maximized->is_boolean() || maximized->get<bool>();
    state.zoom = std::clamp(number("zoom", 1.0), zoomLevels.front(), zoomLevels.back());
    return state;
}

void WindowState::save(const std::filesystem::path& file) const {
    // A directory that cannot be made is not reported here; the write below then fails and logs
    // its own reason.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const Json text = {{"width", width}, {"height", height}, {"maximized", maximized}, {"zoom", zoom}};
    if (const auto failed = writeFileAtomically(file, text.dump() + "\n"))
        g_message("Cannot keep the window's state in %s: %s", file.c_str(), failed.message().c_str());
}

// The 0.001 margin keeps a zoom that differs from a level by rounding from counting as a step.
// From 1.0, up gives 1.1 and down gives 0.9; from 3.0, up stays at 3.0. A direction of 0 counts as
// down.
double nextZoom(double zoom, int direction) {
    if (direction > 0) {
        for (double level : zoomLevels)
            if (level > zoom + 0.001) return level;
        return zoomLevels.back();
    }
    for (auto it = zoomLevels.rbegin(); it != zoomLevels.rend(); ++it)
        if (*it < zoom - 0.001) return *it;
    return zoomLevels.front();
}

void restoreWindowState(GtkWindow* window) {
    const WindowState state = WindowState::load();
    if (state.width > 0 && state.height > 0) {
        const GdkRectangle area = screenArea(window);
        // std::clamp needs its lower bound not above the upper one, hence the inner max: a monitor
        // 300 wide gives the range 360 to 360.
        gtk_window_set_default_size(window, std::clamp(state.width, smallest, std::max(smallest, area.width)),
                                    std::clamp(state.height, smallest, std::max(smallest, area.height)));
    }
    if (state.maximized) gtk_window_maximize(window);
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow* closing, gpointer) -> gboolean {
                         saveWindowState(closing);
                         // FALSE lets GTK go on and close the window.
                         return FALSE;
                     }),
                     nullptr);
}

void saveWindowState(GtkWindow* window) {
    WindowState now = WindowState::load();  // keeps the zoom saved meanwhile
    now.maximized = gtk_window_is_maximized(window) != FALSE;
    // The size it has when not maximised: GTK keeps it as the default size.
    gtk_window_get_default_size(window, &now.width, &now.height);
    // Without a usable size nothing is written, and the file keeps what it had.
    if (now.width <= 0 || now.height <= 0) return;
    now.save();
}

}  // namespace velquin::host
