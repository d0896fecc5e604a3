#pragma once
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"
#include "host/shell/shell_link.hpp"
#include "host/webkit/web_view_policy.hpp"

namespace velquin::host {

// The shell's web view: the bridge handler in its own script world with the origin relay, the
// page's console and media session, loads, navigation and permission decisions taken by the
// library, no context menu, a transparent background. Main thread only.
class WebView {
  public:
    // What the view reports goes to the library through `link`.
    explicit WebView(ShellLink link);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    void load(const std::string& url);
    void runScript(const std::string& script);
    void reload();
    void setZoom(double level) { webkit_web_view_set_zoom_level(view_.get(), level); }

    // Trusts exactly this certificate for `host` in the portal's network session; the default
    // rule of failing on TLS errors stays for everything else. Before the first load.
    static void trustCertificate(const std::string& host, const std::string& certificatePem);

  private:
    // The signal's handled flag: TRUE, as every message gets its answer (maybe later).
    static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static void onConsoleMessage(WebKitUserContentManager*, JSCValue* message, gpointer self);
    static void onMediaMessage(WebKitUserContentManager*, JSCValue* message, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    WebViewRole role();

    ShellLink link_;
    GObjectRef<WebKitWebView> view_;
    std::vector<SignalConnection> signals_;
    // Its callbacks that outlive the view (next turns, resources) check the policy's own lease.
    std::unique_ptr<WebViewPolicy> policy_;
};

}  // namespace velquin::host
