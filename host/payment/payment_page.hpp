#pragma once
#include <adwaita.h>

#include <functional>
#include <string>

#include "host/glib/gobject_ref.hpp"
#include "payments/payment_session.hpp"

namespace velquin::host {

// What the user does on a payment page.
struct PaymentPageActions {
    std::function<void()> leave;  // the back and close buttons
    std::function<void()> retry;  // "Try again"
};

// One full-window payment page: a header with back, lock and title, close; the progress strip;
// the web view with the loading overlay or the error view over it. Main thread only.
class PaymentPage {
  public:
    PaymentPage(GtkWidget* webView, const std::string& title, const std::string& loadingMessage,
                PaymentPageActions actions);
    ~PaymentPage();
    PaymentPage(const PaymentPage&) = delete;
    PaymentPage& operator=(const PaymentPage&) = delete;

    GtkWidget* widget() const { return root_.get(); }
    void render(const PaymentViewState& state);

  private:
    GtkWidget* buildHeader(const std::string& title);
    GtkWidget* buildLoadingOverlay(const std::string& message);
    GtkWidget* buildErrorView();
    static void drawProgress(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);

    PaymentPageActions actions_;
    GObjectRef<GtkWidget> root_;
    GtkWidget* progress_ = nullptr;
    GtkWidget* loading_ = nullptr;
    GtkWidget* error_ = nullptr;
    GtkWidget* retry_ = nullptr;
    double shownProgress_ = 0.0;
};

}  // namespace velquin::host
