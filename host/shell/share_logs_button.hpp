#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/lease.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// "Share logs": asks the library for the log archive and lets the user save it. Main thread.
class ShareLogsButton {
  public:
    using Ask = std::function<void(std::function<void(bool ok, Json value)> answer)>;
    ShareLogsButton(GtkWindow* window, Ask shareLogs, std::function<void(const std::string&)> toast);
    ~ShareLogsButton();
    ShareLogsButton(const ShareLogsButton&) = delete;
    ShareLogsButton& operator=(const ShareLogsButton&) = delete;
    GtkWidget* widget() const { return button_.get(); }

  private:
    void press();
    void setBusy(bool busy);
    void save(const std::string& archive);

    GtkWindow* window_;
    Ask shareLogs_;
    std::function<void(const std::string&)> toast_;
    // Held: the widget may stay in its parent after this is gone.
    GObjectRef<GtkWidget> button_;
    SignalConnection clicked_;
    GtkWidget* spinner_;
    GtkWidget* icon_;
    GtkWidget* label_;
    bool busy_ = false;
    // The library's answer may come after the button is gone.
    Lease<ShareLogsButton> lease_{*this};
};

}  // namespace velquin::host
