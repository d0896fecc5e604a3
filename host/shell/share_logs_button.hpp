#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/lease.hpp"
#include "core/typed_channel.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// "Share logs": asks the library for the log archive and lets the user save it. Main thread.
class ShareLogsButton {
  public:
    // The library's answer: the archive's path, none when there is nothing to share.
    using Answer = std::function<void(wire::Outcome<std::optional<std::string>>)>;
    using Ask = std::function<void(Answer answer)>;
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
