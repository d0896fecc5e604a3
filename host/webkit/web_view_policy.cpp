#include "host/webkit/web_view_policy.hpp"

#include "host/glib/glib_ptr.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/main_loop.hpp"
#include "host/platform/url_launcher.hpp"
#include "host/webkit/logged_address.hpp"

namespace velquin::host {

namespace {

// The extra roots of a development build; empty unless the library named a file.
std::vector<GObjectRef<GTlsCertificate>>& extraRoots() {
    static std::vector<GObjectRef<GTlsCertificate>> roots;
    return roots;
}

// Whether one of the extra roots vouches for `certificate` as the server of `uri`. The loopback
// server's host keeps its own rule: only its one certificate.
bool vouchedByExtraRoots(const char* uri, GTlsCertificate* certificate) {
    if (uri == nullptr || extraRoots().empty()) return false;
    GError* raw = nullptr;
    const auto identity = GObjectRef<GSocketConnectable>::adopt(g_network_address_parse_uri(uri, 443, &raw));
    const GErrorPtr error(raw);
    if (!identity) return false;
    const bool loopbackHost =
        g_strcmp0(g_network_address_get_hostname(G_NETWORK_ADDRESS(identity.get())), "localhost") == 0;
    bool vouched = false;
    for (const auto& root : extraRoots())
        vouched = vouched ||
                  (!loopbackHost && g_tls_certificate_verify(certificate, identity.get(), root.get()) == 0);
    return vouched;
}

bool isAttachment(WebKitResponsePolicyDecision* decision) {
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

const char* terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded the memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "terminated by the client";
    }
    return "ended";
}

// A load replaced by the next one, or a response a policy decision took over.
bool isCancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

LoadFailure failureOf(bool mainFrame, const GError* error, const char* uri) {
    return {mainFrame, isCancellation(error),
            std::string(g_quark_to_string(error->domain)) + ":" + std::to_string(error->code), error->message,
            uri != nullptr ? uri : ""};
}

GtkWidget* openInBrowser(WebKitWebView* view, WebKitNavigationAction* action) {
    // The desktop has a browser for web pages; anything else (file:, javascript:, custom schemes)
    // is not started from a page.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
    const std::string shown = loggedAddress(uri);
    if (g_strcmp0(scheme, "http") != 0 && g_strcmp0(scheme, "https") != 0) {
        g_message("New window refused (not a web address): %s", shown.c_str());
        return nullptr;
    }
    g_message("New window opened in the browser: %s", shown.c_str());
    const auto context = GObjectRef<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)))));
    launchDefaultHandler(uri, context.get(), [shown](bool launched, std::string failure) {
        if (!launched) g_message("No browser took %s: %s", shown.c_str(), failure.c_str());
    });
    return nullptr;
}

}  // namespace

void trustExtraRoots(const std::string& pemFile) {
    GError* raw = nullptr;
    GList* list = g_tls_certificate_list_new_from_file(pemFile.c_str(), &raw);
    const GErrorPtr error(raw);
    if (error) {
        g_warning("Cannot read the extra roots in %s: %s", pemFile.c_str(), error->message);
        return;
    }
    extraRoots().clear();
    for (GList* item = list; item != nullptr; item = item->next)
        extraRoots().push_back(
            GObjectRef<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(item->data)));  // the list's reference
    g_list_free(list);
}

void trustCertificateForHost(WebKitNetworkSession* session, const std::string& host,
                             const std::string& certificatePem) {
    GError* raw = nullptr;
    const auto certificate =
        GObjectRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(certificatePem.c_str(), -1, &raw));
    const GErrorPtr error(raw);
    if (!certificate) {
        g_critical("Cannot read the loopback server's certificate: %s", error ? error->message : "");
        return;
    }
    webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(), host.c_str());
}

WebViewPolicy::WebViewPolicy(WebKitWebView* view, WebViewRole role) : view_(view), role_(std::move(role)) {
    signals_.emplace_back(view, "decide-policy", G_CALLBACK(&WebViewPolicy::onDecidePolicy), this);
    signals_.emplace_back(view, "load-failed", G_CALLBACK(&WebViewPolicy::onLoadFailed), this);
    signals_.emplace_back(view, "load-failed-with-tls-errors", G_CALLBACK(&WebViewPolicy::onTlsError), this);
    signals_.emplace_back(view, "create", G_CALLBACK(&WebViewPolicy::onCreate), this);
    signals_.emplace_back(
        view, "permission-request",
        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
            auto* self = static_cast<WebViewPolicy*>(data);
            if (self->role_.permission)
                self->role_.permission(request);
            else
                webkit_permission_request_deny(request);
            return TRUE;
        }),
        this);
    signals_.emplace_back(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
            auto* self = static_cast<WebViewPolicy*>(data);
            if (self->role_.processEnded) self->role_.processEnded(terminationReason(reason));
        }),
        this);
    if (role_.reportResources)
        signals_.emplace_back(view, "resource-load-started",
                              G_CALLBACK(&WebViewPolicy::onResourceLoadStarted), this);
}

void WebViewPolicy::report(LoadFailure failure) const {
    if (failure.mainFrame && !failure.cancelled)
        g_message("Load failed (%s): %s", failure.type.c_str(), loggedAddress(failure.url.c_str()).c_str());
    if (role_.loadFailed) role_.loadFailed(failure);
}

gboolean WebViewPolicy::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebViewPolicy*>(data);
    NavigationRequest request;
    guint mainStatus = 0;  // the HTTP status of the main frame's document; 0 for anything else
    const char* uri = nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // What the engine does not show, and what the server sends as an attachment, is a
        // download.
        if (!webkit_response_policy_decision_is_mime_type_supported(response) || isAttachment(response)) {
            if (self->role_.downloads) return FALSE;  // the engine's default: the session's download
            g_message("Download refused");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        request.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response) != 0;
        if (request.mainFrame == true)
            mainStatus =
                webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
    } else {
        // Asked before the request is sent (redirects included), but WebKitGTK tells no frame
        // here: main frame and subframes look the same until the response arrives.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        request.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    }
    request.url = uri != nullptr ? uri : "";
    const char* page = webkit_web_view_get_uri(view);
    request.pageUrl = page != nullptr ? page : "";
    if (!self->role_.decideNavigation) return FALSE;
    // Kept until the owner answers, even when the view is gone by then.
    const bool httpErrorsFail = self->role_.httpErrorsFail;
    const bool autoplay = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->role_.autoplays &&
                          self->role_.autoplays(request.url);
    self->role_.decideNavigation(
        request, [decision = GObjectRef<WebKitPolicyDecision>::ref(decision), policy = self->lease_.token(),
                  mainStatus, httpErrorsFail, autoplay, url = request.url](bool allow) {
            // A document that is an HTTP error (a reload on a route the server has no file for)
            // would strand the user on the server's bare text: it fails the load like any other
            // failure.
            if (allow && httpErrorsFail && mainStatus >= 400) {
                webkit_policy_decision_ignore(decision.get());
                if (WebViewPolicy* self = policy.get())
                    self->report({true, false, "HTTP:" + std::to_string(mainStatus),
                                  "The server answered " + std::to_string(mainStatus), url});
                return;
            }
            if (allow && autoplay) {
                const auto policies = GObjectRef<WebKitWebsitePolicies>::adopt(
                    webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
                webkit_policy_decision_use_with_policies(decision.get(), policies.get());
            } else if (allow)
                webkit_policy_decision_use(decision.get());
            else
                webkit_policy_decision_ignore(decision.get());
        });
    return TRUE;
}

gboolean WebViewPolicy::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                     gpointer data) {
    static_cast<WebViewPolicy*>(data)->report(failureOf(true, error, uri));
    return TRUE;  // no error page of the engine's own
}

gboolean WebViewPolicy::onTlsError(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer data) {
    if (!vouchedByExtraRoots(uri, certificate)) {
        g_message("Certificate not trusted: %s", loggedAddress(uri).c_str());
        return FALSE;  // load-failed reports it
    }
    GError* raw = nullptr;
    const GlibPtr<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, &raw));
    const GErrorPtr error(raw);
    if (!parsed) return FALSE;
    webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view),
                                                          certificate, g_uri_get_host(parsed.get()));
    // Loaded again once this failed load has finished: a load started inside its own failure
    // is cancelled by it.
    runOnNextTurn([policy = static_cast<WebViewPolicy*>(data)->lease_.token(), uri = std::string(uri)] {
        if (WebViewPolicy* self = policy.get()) webkit_web_view_load_uri(self->view_, uri.c_str());
    });
    return TRUE;
}

void WebViewPolicy::onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                          gpointer data) {
    if (resource == webkit_web_view_get_main_resource(view)) return;  // load-failed covers that one
    // A resource may outlive its view: the handler checks that the policy is still there.
    struct Watch {
        Lease<WebViewPolicy>::Token policy;
    };
    g_signal_connect_data(
        resource, "failed", G_CALLBACK(+[](WebKitWebResource* failed, GError* error, gpointer data) {
            WebViewPolicy* self = static_cast<Watch*>(data)->policy.get();
            if (self == nullptr || isCancellation(error)) return;
            self->report(failureOf(false, error, webkit_web_resource_get_uri(failed)));
        }),
        new Watch{static_cast<WebViewPolicy*>(data)->lease_.token()},
        +[](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
    // An HTTP error is no failure to the engine: the resource "finishes" with the server's
    // status, and a script or stylesheet the page needs is silently missing.
    g_signal_connect_data(
        resource, "finished", G_CALLBACK(+[](WebKitWebResource* finished, gpointer data) {
            WebViewPolicy* self = static_cast<Watch*>(data)->policy.get();
            WebKitURIResponse* response = webkit_web_resource_get_response(finished);
            const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
            if (self == nullptr || status < 400) return;
            const char* uri = webkit_web_resource_get_uri(finished);
            self->report({false, false, "HTTP:" + std::to_string(status),
                          "The server answered " + std::to_string(status), uri != nullptr ? uri : ""});
        }),
        new Watch{static_cast<WebViewPolicy*>(data)->lease_.token()},
        +[](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

GtkWidget* WebViewPolicy::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<WebViewPolicy*>(data);
    return self->role_.newWindow ? self->role_.newWindow(view, action) : openInBrowser(view, action);
}

bool pageCertificateTrusted(WebKitWebView* view) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = G_TLS_CERTIFICATE_NO_FLAGS;
    if (!webkit_web_view_get_tls_info(view, &certificate, &errors) || certificate == nullptr) return false;
    if (errors == G_TLS_CERTIFICATE_NO_FLAGS) return true;
    // Let through by an exception of ours: the extra roots vouch for it, or it is the one
    // certificate trusted for the loopback host (WebKit reports both as errors).
    const char* uri = webkit_web_view_get_uri(view);
    if (vouchedByExtraRoots(uri, certificate)) return true;
    const GlibPtr<GUri, g_uri_unref> parsed(
        g_uri_parse(uri != nullptr ? uri : "", G_URI_FLAGS_NONE, nullptr));
    return parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0 &&
           (errors & ~G_TLS_CERTIFICATE_UNKNOWN_CA) == 0;
}

}  // namespace velquin::host
