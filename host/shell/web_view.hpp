#pragma once
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/lease.hpp"
#include "gobject_ref.hpp"

namespace velquin::host {

// What the web view reports; each goes to the library's shell channel.
struct WebViewEvents {
    std::function<void(const std::string& method, Json args)> notify;
    // A report whose answer the view waits for (navigation, permission, bridge calls).
    std::function<void(const std::string& method, Json args, std::function<void(bool ok, Json value)> answer)>
        ask;
};

// The shell's web view: the bridge handler in its own script world with the origin relay, the
// page's console, loads, navigation and permission decisions taken by the library, no context
// menu, a transparent background. Main thread only.
class WebView {
  public:
    explicit WebView(WebViewEvents events);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    void load(const std::string& url);
    void runScript(const std::string& script);
    void reload();
    void setZoom(double level) { webkit_web_view_set_zoom_level(view_.get(), level); }

    // Trusts exactly this certificate for `host` in every web view of the process; the default
    // rule of failing on TLS errors stays for everything else. Before the first load.
    static void trustCertificate(const std::string& host, const std::string& certificatePem);
    // Development builds: pages of other hosts than "localhost" whose certificate one of these
    // roots (a PEM file) vouches for are loaded after all, such as a local CDN's checkout page.
    static void trustExtraRoots(const std::string& pemFile);
    // Whether those roots vouch for `certificate` as the server of `uri` (never for "localhost").
    static bool vouchedForByExtraRoots(const char* uri, GTlsCertificate* certificate);

  private:
    static void onBridgeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self);
    static void onConsoleMessage(WebKitUserContentManager*, JSCValue* message, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
    static gboolean onTlsError(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer self);
    static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                      gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);

    WebViewEvents events_;
    GObjectRef<WebKitWebView> view_;
    // Callbacks that outlive the view (idle sources, signals of resources) check it first.
    Lease<WebView> lease_{*this};
};

}  // namespace velquin::host
