#pragma once
#include <gtk/gtk.h>

#include "host/glib/gobject_ref.hpp"
#include "host/platform/wakelock.hpp"

namespace velquin::host {

// Keeps the display awake through the desktop's idle inhibition. Main thread.
class GtkInhibitor final : public DisplaySleepInhibitor {
  public:
    void attach(GtkApplication* app, GtkWindow* window) {
        app_ = GObjectRef<GtkApplication>::ref(app);
        window_ = GObjectRef<GtkWindow>::ref(window);
    }
    std::optional<unsigned> inhibit() override;
    bool release(unsigned handle) override;

  private:
    GObjectRef<GtkApplication> app_;
    GObjectRef<GtkWindow> window_;
};

}  // namespace velquin::host
