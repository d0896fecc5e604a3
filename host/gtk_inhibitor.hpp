#pragma once
#include <gtk/gtk.h>

#include "wakelock.hpp"

namespace velquin::host {

// Keeps the display awake through the desktop's idle inhibition. Main thread.
class GtkInhibitor final : public DisplaySleepInhibitor {
  public:
    void attach(GtkApplication* app, GtkWindow* window) {
        app_ = app;
        window_ = window;
    }
    std::optional<unsigned> inhibit() override;
    bool release(unsigned handle) override;

  private:
    GtkApplication* app_ = nullptr;
    GtkWindow* window_ = nullptr;
};

}  // namespace velquin::host
