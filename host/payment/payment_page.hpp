#pragma once
#include <adwaita.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "core/host_protocol.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// What the user does on a payment page.
struct PaymentPageActions {
    std::function<void()> leave;  // the back and close buttons
    std::function<void()> retry;  // "Try again"
};

// One full-window payment page: a header with back, lock, title and the page's host (as a
// browser's address bar shows it: the lock only for a trusted certificate), close; the progress strip;
// the web view with the loading overlay or the error view over it. Main thread only.
class PaymentPage {
  public:
    PaymentPage(GtkWidget* webView, const std::string& title, const std::string& loadingMessage,
                PaymentPageActions actions);
    ~PaymentPage();
    PaymentPage(const PaymentPage&) = delete;
    PaymentPage& operator=(const PaymentPage&) = delete;

    GtkWidget* widget() const { return root_.get(); }
    void render(const protocol::RenderPaymentView& state);

  private:
    GtkWidget* buildHeader(const std::string& title);
    GtkWidget* buildLoadingOverlay(const std::string& message);
    GtkWidget* buildErrorView();
    static void drawProgress(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
    // The header's host and lock follow each page the view commits to.
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    PaymentPageActions actions_;
    GObjectRef<GtkWidget> root_;
    GtkWidget* lock_ = nullptr;
    GtkWidget* host_ = nullptr;
    SignalConnection committed_;
    GtkWidget* progress_ = nullptr;
    GtkWidget* loading_ = nullptr;
    GtkWidget* error_ = nullptr;
    GtkWidget* retry_ = nullptr;
    double shownProgress_ = 0.0;
};

}  // namespace velquin::host
