#pragma once
#include <adwaita.h>

#include <functional>

namespace velquin::host {

// Shows "Leave payment?" over `window` and tells `answered` whether the user chose to leave;
// dismissing it is staying. Returns the dialog (for test pictures). Main thread.
GtkWidget* presentLeavePaymentDialog(GtkWindow* window, std::function<void(bool leave)> answered);

}  // namespace velquin::host
