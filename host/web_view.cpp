#include "web_view.hpp"

#include <memory>
#include <vector>

#include "main_loop.hpp"
#include "shell_network_session.hpp"
#include "url_launcher.hpp"
#include "velquin/bridge_scripts.hpp"
#include "webkit/page_focus.hpp"

namespace velquin::host {

namespace {

constexpr const char* bridgeWorld = "appbridge";

std::string jsonTextOf(JSCValue* value) {
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        std::string out = text != nullptr ? text : "";
        g_free(text);
        return out;
    }
    return {};
}

void enableFeature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

std::string originOfUri(const char* uri) {
    if (uri == nullptr) return {};
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    char* text = webkit_security_origin_to_string(origin);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    webkit_security_origin_unref(origin);
    return out;
}

// The extra roots of a development build; empty unless the library named a file.
std::vector<GObjectRef<GTlsCertificate>>& extraRoots() {
    static std::vector<GObjectRef<GTlsCertificate>> roots;
    return roots;
}

// Whether one of the extra roots vouches for `certificate` as the server of `uri`. The loopback
// server's host keeps its own rule: only its one certificate.
bool vouchedByExtraRoots(const char* uri, GTlsCertificate* certificate) {
    if (uri == nullptr || extraRoots().empty()) return false;
    GError* error = nullptr;
    const auto identity =
        GObjectRef<GSocketConnectable>::adopt(g_network_address_parse_uri(uri, 443, &error));
    if (!identity) {
        g_error_free(error);
        return false;
    }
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

}  // namespace

bool WebView::vouchedForByExtraRoots(const char* uri, GTlsCertificate* certificate) {
    return vouchedByExtraRoots(uri, certificate);
}

void WebView::trustExtraRoots(const std::string& pemFile) {
    GError* error = nullptr;
    GList* list = g_tls_certificate_list_new_from_file(pemFile.c_str(), &error);
    if (error != nullptr) {
        g_warning("Cannot read the extra roots in %s: %s", pemFile.c_str(), error->message);
        g_error_free(error);
        return;
    }
    extraRoots().clear();
    for (GList* item = list; item != nullptr; item = item->next)
        extraRoots().push_back(
            GObjectRef<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(item->data)));  // the list's reference
    g_list_free(list);
}

void WebView::trustCertificate(const std::string& host, const std::string& certificatePem) {
    GError* error = nullptr;
    const auto certificate = GObjectRef<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(certificatePem.c_str(), -1, &error));
    if (!certificate) {
        g_critical("Cannot read the loopback server's certificate: %s", error->message);
        g_error_free(error);
        return;
    }
    webkit_network_session_allow_tls_certificate_for_host(shellNetworkSession(), certificate.get(),
                                                          host.c_str());
}

WebView::WebView(WebViewEvents events) : events_(std::move(events)) {
    const auto contentRef = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = contentRef.get();
    // The handlers exist only in the isolated world; the page reaches them through the relay.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "AppBridge", bridgeWorld);
    webkit_user_content_manager_register_script_message_handler(content, "AppConsole", bridgeWorld);
    g_signal_connect(content, "script-message-with-reply-received::AppBridge",
                     G_CALLBACK(&WebView::onBridgeMessage), this);
    g_signal_connect(content, "script-message-received::AppConsole", G_CALLBACK(&WebView::onConsoleMessage),
                     this);
    WebKitUserScript* page = webkit_user_script_new(
        std::string(scripts::bridgePage).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        std::string(scripts::bridgeRelay).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(relay);
    webkit_user_script_unref(page);

    const auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    // Nothing is loaded from file: URLs; none of them may read other origins.
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // The page shows once it is laid out, not piece by piece.
    enableFeature(settings.get(), "SuppressesIncrementalRendering");

    view_ = GObjectRef<WebKitWebView>::adopt(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings",
                                     settings.get(), "network-session", shellNetworkSession(), nullptr)));
    WebKitWebView* view = view_.get();
    const GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    letTabLeavePage(GTK_WIDGET(view));
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&WebView::onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&WebView::onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&WebView::onTlsError), this);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(&WebView::onResourceLoadStarted), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WebView::onDecidePolicy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&WebView::onPermissionRequest), this);
    g_signal_connect(view, "create", G_CALLBACK(&WebView::onCreate), this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         static_cast<WebView*>(data)->events_.notify("webProcessTerminated",
                                                                     {{"reason", terminationReason(reason)}});
                     }),
                     this);
    webkit_web_view_load_uri(view, "about:blank");
}

WebView::~WebView() {
    // The widget may live on in its parent for a while: nothing of it reaches this object again.
    lease_.end();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
}

void WebView::load(const std::string& url) {
    webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebView::runScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void WebView::reload() {
    webkit_web_view_reload(view_.get());
}

void WebView::onBridgeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer data) {
    auto* self = static_cast<WebView*>(data);
    // Parsed where WebKit's copy of the text lies, and the arguments moved on: a large message is
    // not copied again on its way to the library.
    Json request;
    if (jsc_value_is_string(message)) {
        const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), &g_free);
        if (text) request = parseJson(std::string_view(text.get())).value_or(Json());
    }
    webkit_script_message_reply_ref(reply);
    if (!request.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge request");
        webkit_script_message_reply_unref(reply);
        return;
    }
    // Replies need the calling context; taken now, while the message holds it.
    auto context = GObjectRef<JSCContext>::ref(jsc_value_get_context(message));
    Json call = Json::object();
    call["origin"] = request.value("origin", "");
    call["windowOrigin"] = request.value("windowOrigin", "");
    call["path"] = request.value("path", "");
    call["args"] = request.contains("args") ? std::move(request["args"]) : Json::array();
    self->events_.ask("bridgeCall", std::move(call), [reply, context](bool ok, Json value) {
        if (ok) {
            const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
            auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context.get(), text.c_str()));
            if (!result) result = GObjectRef<JSCValue>::adopt(jsc_value_new_undefined(context.get()));
            webkit_script_message_reply_return_value(reply, result.get());
        } else {
            webkit_script_message_reply_return_error_message(
                reply, value.is_string() ? value.get<std::string>().c_str() : "bridge error");
        }
        webkit_script_message_reply_unref(reply);
    });
}

void WebView::onConsoleMessage(WebKitUserContentManager*, JSCValue* message, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    // The relay's envelope says which document wrote the line; the library keeps only the portal's.
    const Json envelope = parseJson(jsonTextOf(message)).value_or(Json());
    if (!envelope.is_object()) return;
    const auto field = [&envelope](const char* key) {
        const auto it = envelope.find(key);
        return it != envelope.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Json line = parseJson(field("line")).value_or(Json());
    if (!line.is_object()) return;
    line["origin"] = field("origin");
    line["windowOrigin"] = field("windowOrigin");
    line["path"] = field("path");
    self->events_.notify("console", std::move(line));
}

void WebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<WebView*>(data)->events_.notify("loadFinished", {{"url", uri != nullptr ? uri : ""}});
}

gboolean WebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    // A response the library took over, or a load replaced by the next one: not a failure.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return TRUE;
    static_cast<WebView*>(data)->events_.notify(
        "loadError",
        {{"mainFrame", true},
         {"type", std::string(g_quark_to_string(error->domain)) + ":" + std::to_string(error->code)},
         {"description", error->message},
         {"url", uri != nullptr ? uri : ""}});
    return TRUE;  // no error page of the engine's own
}

gboolean WebView::onTlsError(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                             GTlsCertificateFlags, gpointer data) {
    if (!vouchedByExtraRoots(uri, certificate)) return FALSE;  // load-failed reports it
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
    if (parsed == nullptr) {
        g_error_free(error);
        return FALSE;
    }
    webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view),
                                                          certificate, g_uri_get_host(parsed));
    g_uri_unref(parsed);
    // Loaded again once this failed load has finished.
    runOnNextTurn([shell = static_cast<WebView*>(data)->lease_.token(), uri = std::string(uri)] {
        if (WebView* self = shell.get()) self->load(uri);
    });
    return TRUE;
}

void WebView::onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                    gpointer data) {
    if (resource == webkit_web_view_get_main_resource(view)) return;  // load-failed covers that one
    // A resource may outlive its view: the handler checks that the view is still there.
    struct Watch {
        Lease<WebView>::Token view;
    };
    g_signal_connect_data(
        resource, "failed", G_CALLBACK(+[](WebKitWebResource* failed, GError* error, gpointer data) {
            WebView* self = static_cast<Watch*>(data)->view.get();
            if (self == nullptr) return;
            if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
            const char* uri = webkit_web_resource_get_uri(failed);
            self->events_.notify("loadError", {{"mainFrame", false},
                                               {"type", std::string(g_quark_to_string(error->domain)) + ":" +
                                                            std::to_string(error->code)},
                                               {"description", error->message},
                                               {"url", uri != nullptr ? uri : ""}});
        }),
        new Watch{static_cast<WebView*>(data)->lease_.token()},
        +[](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

gboolean WebView::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    const char* uri = nullptr;
    Json mainFrame;        // null: not known yet
    guint mainStatus = 0;  // the HTTP status of the main frame's document; 0 for anything else
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Asked before the request is sent (redirects included), but WebKitGTK tells no frame
        // here: main frame and subframes look the same until the response arrives.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response) != 0;
        if (mainFrame == true)
            mainStatus =
                webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
        // What the engine does not show, and what the server sends as an attachment, is a
        // download: its own default, which asks where to save it.
        if (!webkit_response_policy_decision_is_mime_type_supported(response) || isAttachment(response))
            return FALSE;
    } else {
        return FALSE;
    }
    // Kept until the library answers, even when the view is gone by then.
    // The main frame's document at the time of asking: which site a navigation comes from when
    // WebKit cannot yet say which frame it is for.
    const char* page = webkit_web_view_get_uri(view);
    self->events_.ask(
        "decideNavigation",
        {{"url", uri != nullptr ? uri : ""},
         {"mainFrame", mainFrame},
         {"pageUrl", page != nullptr ? page : ""}},
        [decision = GObjectRef<WebKitPolicyDecision>::ref(decision), view = self->lease_.token(), mainStatus,
         url = std::string(uri != nullptr ? uri : "")](bool ok, Json value) {
            const bool allow = !ok || value.value("allow", true);
            // A document that is an HTTP error (a reload on a route the server has
            // no file for) would strand the user on the server's bare text: unless
            // the library took it over, it fails the load like any other failure.
            if (allow && mainStatus >= 400) {
                webkit_policy_decision_ignore(decision.get());
                if (WebView* self = view.get())
                    self->events_.notify(
                        "loadError", {{"mainFrame", true},
                                      {"type", "HTTP:" + std::to_string(mainStatus)},
                                      {"description", "The server answered " + std::to_string(mainStatus)},
                                      {"url", url}});
                return;
            }
            if (allow)
                webkit_policy_decision_use(decision.get());
            else
                webkit_policy_decision_ignore(decision.get());
        });
    return TRUE;
}

GtkWidget* WebView::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    // window.open and target="_blank": the desktop has a browser for web pages; anything else
    // (file:, javascript:, custom schemes) is not started from a page.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
    std::string shown = uri != nullptr ? uri : "";
    if (const auto query = shown.find_first_of("?#"); query != std::string::npos) shown.resize(query);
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

gboolean WebView::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    self->events_.ask("permission", {{"origin", originOfUri(webkit_web_view_get_uri(view))}},
                      [request = GObjectRef<WebKitPermissionRequest>::ref(request)](bool ok, Json value) {
                          if (ok && value.value("allow", false))
                              webkit_permission_request_allow(request.get());
                          else
                              webkit_permission_request_deny(request.get());
                      });
    return TRUE;
}

}  // namespace velquin::host
