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
#include "host/glib/signal_connection.hpp"
#include "host/payment/payment_page.hpp"
#include "host/webkit/web_view_policy.hpp"
#include "payments/payment_session.hpp"

namespace velquin::host {

// The checkout over the shell: answers the library's "payment_view" channel by stacking a
// payment page, and the pages of the windows it opens, above the shell's content, which keeps
// running underneath. Its web views have a network session of their own: the system's
// certificate authorities only, never the loopback server's certificate, and no AppBridge.
// Main thread only.
class PaymentViews final : public PaymentScreens {
  public:
    PaymentViews(GtkWindow* window, GtkWidget* shell);
    ~PaymentViews() override;
    PaymentViews(const PaymentViews&) = delete;
    PaymentViews& operator=(const PaymentViews&) = delete;

    // The window's content: the shell with the payment pages over it.
    GtkWidget* widget() const { return overlay_.get(); }
    void registerChannel(ChannelEndpoint& endpoint);

    // PaymentScreens
    void render(int view, const PaymentViewState& state) override;
    void askToLeave(int view) override;
    void reload(int view) override;
    void closePopup(int view) override;
    void finish(std::optional<std::string> outcome) override;
    void openIntent(IntentLaunch launch) override;
    void runScript(int view, const std::string& script) override;

    struct View;

  private:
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
    std::unique_ptr<PaymentSession> session_;
    std::map<int, std::unique_ptr<View>> views_;
    std::optional<wire::Respond<protocol::PaymentOutcome>> reply_;
    int nextView_ = 1;
    std::map<std::string, bool> shot_;
    Lease<PaymentViews> lease_{*this};
};

}  // namespace velquin::host
