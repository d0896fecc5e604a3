#pragma once
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"
#include "core/lease.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/library_link.hpp"
#include "host/glib/signal_connection.hpp"
#include "host/payment/payment_page.hpp"
#include "host/webkit/web_view_policy.hpp"

namespace velquin::host {

// The checkout over the shell: answers the library's "payment_view" channel by stacking a
// payment page, and the pages of the windows it opens, above the shell's content, which keeps
// running underneath, and reports what they do on "payment": the checkout's logic is the
// library's. Its web views have a network session of their own: the system's certificate
// authorities only, never the loopback server's certificate, and no AppBridge. Main thread only.
class PaymentViews final {
  public:
    PaymentViews(GtkWindow* window, GtkWidget* shell, LibraryLink library);
    ~PaymentViews();
    PaymentViews(const PaymentViews&) = delete;
    PaymentViews& operator=(const PaymentViews&) = delete;

    // The window's content: the shell with the payment pages over it.
    GtkWidget* widget() const { return overlay_.get(); }
    void registerChannel(ChannelEndpoint& endpoint);

    struct View;
    static constexpr int rootView = 0;

  private:
    // What the library's checkout tells the views.
    void render(const protocol::RenderPaymentView& state);
    void askToLeave(int view);
    void reload(int view);
    void closePopup(int view);
    void finish(std::optional<std::string> outcome);
    void openIntent(protocol::OpenPaymentIntent launch);
    void runScript(int view, const std::string& script);

    void open(protocol::OpenPayment open, wire::Respond<protocol::PaymentOutcome> reply);
    GObjectRef<WebKitWebView> createRootWebView(const std::optional<std::string>& initScript);
    View& addView(int id, GObjectRef<WebKitWebView> webView, const std::string& title, const char* loading);
    void connect(View& view);
    void removeView(int id);
    void teardownLater();
    void teardown();
    void snapshot(const char* name, GtkWidget* widget);
    void snapshotWhenPainted(WebKitWebView* web, const char* name);

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer view);
    static void onClose(WebKitWebView*, gpointer view);
    static void onProgress(WebKitWebView* web, GParamSpec*, gpointer view);
    WebViewRole role(View& view);
    void onMessage(JSCValue* message, const char* handler);

    GObjectRef<GtkWindow> window_;
    GObjectRef<GtkWidget> overlay_;
    GObjectRef<WebKitUserContentManager> content_;  // the checkout's, shared by its windows
    std::vector<SignalConnection> contentSignals_;
    LibraryLink library_;
    // A checkout is up: from its opening to its views' removal.
    bool open_ = false;
    // The checkout has ended: its views go on the next turn and open no more windows.
    bool finished_ = false;
    std::map<int, std::unique_ptr<View>> views_;
    std::optional<wire::Respond<protocol::PaymentOutcome>> reply_;
    int nextView_ = 1;
    std::map<std::string, bool> shot_;
    Lease<PaymentViews> lease_{*this};
};

}  // namespace velquin::host
