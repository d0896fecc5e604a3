#pragma once
#include <gtk/gtk.h>

#include <filesystem>

namespace velquin::host {

// What the window looked like when it was last closed: its size, whether it was maximised, and
// the page's zoom. Kept in `$XDG_STATE_HOME/<app id>/window-state.json`; a missing or unreadable
// file gives the first start's look (maximised, zoom 1). Main thread.
struct WindowState {
    int width = 0;  // 0: never saved
    int height = 0;
    bool maximized = true;
    double zoom = 1.0;

    static std::filesystem::path file();
    static WindowState load(const std::filesystem::path& file = WindowState::file());
    // Written whole and renamed into place, so that a crash never leaves half a file.
    void save(const std::filesystem::path& file = WindowState::file()) const;
};

// The zoom levels the page's zoom keys step through, and the next one up or down from `zoom`.
double nextZoom(double zoom, int direction);

// Gives `window` its remembered size (clamped to the monitor it will show on, which may be
// smaller than the one it was closed on) or maximises it, and remembers its size and state when
// it is closed.
void restoreWindowState(GtkWindow* window);
// Remembers the window's size and state now (the client quits without closing it too).
void saveWindowState(GtkWindow* window);

}  // namespace velquin::host
