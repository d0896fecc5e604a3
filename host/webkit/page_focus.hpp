#pragma once

#include <gtk/gtk.h>

namespace velquin::host {

// Tab past a page's last link leaves the web view for the window's next widget. WebKit keeps a
// hidden text view inside each web view to read key bindings; left focusable, it takes that
// focus and keeps it (a text view takes Tab as text), so the keyboard is lost in an invisible
// widget. This makes it unfocusable; WebKit forwards keys to it without focus.
void letTabLeavePage(GtkWidget* webView);

// When its page has no further link, WebKit moves the focus on itself and then hands the same
// Tab back to the window, which moves it once more: the widget after the page is skipped. This
// controller on the window drops that second delivery.
void moveOnceForTabLeavingPage(GtkWindow* window);

}  // namespace velquin::host
