/*
 * Asks the GTK session not to go idle and hands its cookie out as the handle that release takes
 * back; until attach has supplied an application, both calls report failure.
 */
#include "host/platform/gtk_inhibitor.hpp"

namespace velquin::host {

std::optional<unsigned> GtkInhibitor::inhibit() {
    if (!app_) return std::nullopt;
    const guint cookie = gtk_application_inhibit(app_.get(), window_.get(), GTK_APPLICATION_INHIBIT_IDLE,
                                                 "Velquin keeping display on");
    // 0 means the session refused (or has no inhibition service).
    if (cookie == 0) return std::nullopt;
    return cookie;
}

bool GtkInhibitor::release(unsigned handle) {
    if (!app_) return false;
    gtk_application_uninhibit(app_.get(), handle);
    return true;
}

}  // namespace velquin::host
