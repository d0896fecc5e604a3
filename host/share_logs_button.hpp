#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"

namespace velquin::host {

// "Share logs": asks the library for the log archive and lets the user save it. Main thread.
class ShareLogsButton {
  public:
    using Ask = std::function<void(std::function<void(bool ok, Json value)> answer)>;
    ShareLogsButton(GtkWindow* window, Ask shareLogs, std::function<void(const std::string&)> toast);
    GtkWidget* widget() const { return button_; }

  private:
    void press();
    void setBusy(bool busy);
    void save(const std::string& archive);

    GtkWindow* window_;
    Ask shareLogs_;
    std::function<void(const std::string&)> toast_;
    GtkWidget* button_;
    GtkWidget* spinner_;
    GtkWidget* icon_;
    GtkWidget* label_;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  public:
    ~ShareLogsButton() { *alive_ = false; }
};

}  // namespace velquin::host
