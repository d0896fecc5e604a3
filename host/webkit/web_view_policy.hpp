#pragma once
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/lease.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

// A load that did not complete: the main frame's document, or one of its resources.
struct LoadFailure {
    bool mainFrame = true;
    // Replaced by the next load or taken over by a policy decision: the load ended, but there is
    // no failure to show.
    bool cancelled = false;
    std::string type;  // "<error domain>:<code>", or "HTTP:<status>"
    std::string description;
    std::string url;
};

// A navigation the view's owner decides on, before the request (redirects included) and again
// when the response arrives.
struct NavigationRequest {
    std::string url;
    std::optional<bool> mainFrame;  // WebKitGTK tells the frame only at the response stage
    std::string pageUrl;            // the main frame's document at the time of asking
    bool newWindow = false;         // window.open or a target="_blank" link
};

// What one kind of web view says of its own; everything not said here is the shared policy.
struct WebViewRole {
    // Answers whether the navigation goes on; may answer later (the decision is kept until then).
    std::function<void(const NavigationRequest&, std::function<void(bool allow)> answer)> decideNavigation;
    // A load that failed, after the policy's own answers (TLS, downloads, cancellations).
    std::function<void(const LoadFailure&)> loadFailed;
    // The view's web process ended; `reason` is a text for the log.
    std::function<void(const char* reason)> processEnded;
    // A page's request for a permission; refused when empty.
    std::function<void(WebKitPermissionRequest*)> permission;
    // A window the page opens: the new view (related to the opener), or nullptr when none is made.
    // Empty: web addresses go to the desktop's browser, and nothing else is started.
    std::function<GtkWidget*(WebKitWebView* opener, WebKitNavigationAction* action)> newWindow;
    // Downloads (what the engine does not show, attachments) take the session's own course;
    // otherwise they are refused.
    bool downloads = false;
    // The main frame's document answered with an HTTP error: a failed load instead of the server's
    // bare text.
    bool httpErrorsFail = false;
    // Failed resources of the page are reported too (mainFrame false).
    bool reportResources = false;
    // Whether the page at this address plays media with sound without a click first (the engine's
    // rule otherwise: muted until a gesture).
    std::function<bool(const std::string& url)> autoplays;
};

// The one policy every web view of ours follows (navigation and new-window policy, TLS errors,
// load failures, web-process termination, downloads): a view gets it by making one of these for
// its WebKitWebView, and says only what differs in its role. Lives as long as the view's owner
// wants its signals; the view may outlive it. Main thread only.
class WebViewPolicy {
  public:
    WebViewPolicy(WebKitWebView* view, WebViewRole role);
    WebViewPolicy(const WebViewPolicy&) = delete;
    WebViewPolicy& operator=(const WebViewPolicy&) = delete;

  private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
    static gboolean onTlsError(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer self);
    static void onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                      gpointer self);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    void report(LoadFailure failure) const;

    WebKitWebView* view_;  // borrowed: the owner holds the view for as long as this
    WebViewRole role_;
    std::vector<SignalConnection> signals_;
    // Callbacks that outlive this policy (next turns, resources) check it first.
    Lease<WebViewPolicy> lease_{*this};
};

// Trusts exactly this certificate for `host` in `session`; the default rule of failing on TLS
// errors stays for everything else. Before the first load.
void trustCertificateForHost(WebKitNetworkSession* session, const std::string& host,
                             const std::string& certificatePem);
// Whether the page the view shows came over TLS with a certificate the view trusts: the system's
// roots, the extra roots of a development build, or the loopback server's own certificate. What
// a browser's address bar shows with its lock.
bool pageCertificateTrusted(WebKitWebView* view);
// Development builds: pages of other hosts than "localhost" whose certificate one of these roots
// (a PEM file) vouches for are loaded after all, in every web view, such as a local CDN's checkout.
void trustExtraRoots(const std::string& pemFile);

}  // namespace velquin::host
