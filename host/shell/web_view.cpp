#include "host/shell/web_view.hpp"

#include <memory>
#include <vector>

#include "host/glib/glib_ptr.hpp"
#include "host/webkit/page_focus.hpp"
#include "host/webkit/shell_network_session.hpp"
#include "velquin/bridge_scripts.hpp"

namespace velquin::host {

namespace {

constexpr const char* bridgeWorld = "appbridge";

// A console line as the relay hands it over: the document that wrote it, and the page's line as
// JSON text.
struct ConsoleEnvelope {
    std::string line;
    std::string origin;
    std::string windowOrigin;
    std::string path;
    static constexpr auto fields() {
        using wire::field;
        return std::tuple{field("line", &ConsoleEnvelope::line), field("origin", &ConsoleEnvelope::origin),
                          field("windowOrigin", &ConsoleEnvelope::windowOrigin),
                          field("path", &ConsoleEnvelope::path)};
    }
};

// What the window's document says it plays, as the relay hands it over: the document, and its
// state as JSON text.
struct MediaEnvelope {
    std::string origin;
    std::string windowOrigin;
    std::string path;
    bool top = false;
    std::string state;
    static constexpr auto fields() {
        using wire::field;
        return std::tuple{field("origin", &MediaEnvelope::origin),
                          field("windowOrigin", &MediaEnvelope::windowOrigin),
                          field("path", &MediaEnvelope::path), field("top", &MediaEnvelope::top),
                          field("state", &MediaEnvelope::state)};
    }
};

struct PageLine {
    std::string level;
    std::string text;
    static constexpr auto fields() {
        using wire::field;
        return std::tuple{field("level", &PageLine::level), field("text", &PageLine::text)};
    }
};

using UserScript = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

std::string jsonTextOf(JSCValue* value) {
    return jsc_value_is_string(value) ? takeText(jsc_value_to_string(value)) : std::string();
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
    const GlibPtr<WebKitSecurityOrigin, webkit_security_origin_unref> origin(
        webkit_security_origin_new_for_uri(uri));
    return takeText(webkit_security_origin_to_string(origin.get()));
}

// The host of the client's own server, whose one certificate the portal's view trusts for it.
std::string& ownHost() {
    static std::string host;
    return host;
}

bool isOwnPage(const std::string& url) {
    const GlibPtr<GUri, g_uri_unref> parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    return parsed && !ownHost().empty() && g_strcmp0(g_uri_get_scheme(parsed.get()), "https") == 0 &&
           ownHost() == (g_uri_get_host(parsed.get()) != nullptr ? g_uri_get_host(parsed.get()) : "");
}

}  // namespace

void WebView::trustCertificate(const std::string& host, const std::string& certificatePem) {
    ownHost() = host;
    trustCertificateForHost(shellNetworkSession(), host, certificatePem);
}

WebView::WebView(ShellLink link) : link_(std::move(link)) {
    const auto contentRef = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = contentRef.get();
    // The handlers exist only in the isolated world; the page reaches them through the relay.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "AppBridge", bridgeWorld);
    webkit_user_content_manager_register_script_message_handler(content, "AppConsole", bridgeWorld);
    webkit_user_content_manager_register_script_message_handler(content, "AppMedia", bridgeWorld);
    signals_.emplace_back(content, "script-message-with-reply-received::AppBridge",
                          G_CALLBACK(&WebView::onBridgeMessage), this);
    signals_.emplace_back(content, "script-message-received::AppConsole",
                          G_CALLBACK(&WebView::onConsoleMessage), this);
    signals_.emplace_back(content, "script-message-received::AppMedia", G_CALLBACK(&WebView::onMediaMessage),
                          this);
    const UserScript page(webkit_user_script_new(
        std::string(scripts::bridgePage).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    const UserScript relay(webkit_user_script_new_for_world(
        std::string(scripts::bridgeRelay).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, nullptr, nullptr));
    // The window's document alone describes what plays; after the relay, which carries its words.
    const UserScript media(webkit_user_script_new(
        std::string(scripts::mediaSession).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, relay.get());
    webkit_user_content_manager_add_script(content, page.get());
    webkit_user_content_manager_add_script(content, media.get());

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
    signals_.emplace_back(view, "load-changed", G_CALLBACK(&WebView::onLoadChanged), this);
    policy_ = std::make_unique<WebViewPolicy>(view, role());
    webkit_web_view_load_uri(view, "about:blank");
}

WebView::~WebView() {
    // The widget may live on in its parent for a while: nothing of it reaches this object again.
    policy_.reset();
    signals_.clear();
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

gboolean WebView::onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    // Parsed where WebKit's copy of the text lies, and the arguments moved on: a large message is
    // not copied again on its way to the library.
    Json request;
    if (jsc_value_is_string(message)) {
        const GText text(jsc_value_to_string(message));
        if (text) request = parseJson(std::string_view(text.get())).value_or(Json());
    }
    webkit_script_message_reply_ref(reply);
    if (!request.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge request");
        webkit_script_message_reply_unref(reply);
        return TRUE;
    }
    // Replies need the calling context; taken now, while the message holds it.
    auto context = GObjectRef<JSCContext>::ref(jsc_value_get_context(message));
    // Read as every message of the typed channel is: a key of another type refuses the request.
    protocol::BridgeCall call;
    if (!wire::fromWire(std::move(request), call)) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge request");
        webkit_script_message_reply_unref(reply);
        return TRUE;
    }
    self->link_.ask(std::move(call), [reply, context](wire::Outcome<Json> answer) {
        // The library's answer becomes the page's value here, once.
        if (answer) {
            const std::string text = answer->dump(-1, ' ', false, Json::error_handler_t::replace);
            auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context.get(), text.c_str()));
            if (!result) result = GObjectRef<JSCValue>::adopt(jsc_value_new_undefined(context.get()));
            webkit_script_message_reply_return_value(reply, result.get());
        } else {
            const std::string& text = answer.error().text;
            webkit_script_message_reply_return_error_message(reply,
                                                             text.empty() ? "Not available" : text.c_str());
        }
        webkit_script_message_reply_unref(reply);
    });
    // Answered: now or when the library answers, through the reference taken above.
    return TRUE;
}

void WebView::onConsoleMessage(WebKitUserContentManager*, JSCValue* message, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    // The relay's envelope says which document wrote the line; the library keeps only the portal's.
    ConsoleEnvelope envelope;
    if (!wire::fromWire(parseJson(jsonTextOf(message)).value_or(Json()), envelope)) return;
    PageLine line;
    if (!wire::fromWire(parseJson(envelope.line).value_or(Json()), line)) return;
    self->link_.tell(protocol::ConsoleLine{std::move(line.level), std::move(line.text),
                                           std::move(envelope.origin), std::move(envelope.windowOrigin),
                                           std::move(envelope.path)});
}

void WebView::onMediaMessage(WebKitUserContentManager*, JSCValue* message, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    MediaEnvelope envelope;
    if (!wire::fromWire(parseJson(jsonTextOf(message)).value_or(Json()), envelope)) return;
    protocol::MediaSessionChanged changed{std::move(envelope.origin),
                                          std::move(envelope.windowOrigin),
                                          std::move(envelope.path),
                                          envelope.top,
                                          {}};
    // The page's words are read into their types once; a state of the wrong shape shows nothing.
    if (!wire::fromWire(parseJson(envelope.state).value_or(Json()), changed.state)) return;
    self->link_.tell(std::move(changed));
}

void WebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<WebView*>(data)->link_.tell(protocol::LoadFinished{uri != nullptr ? uri : ""});
}

WebViewRole WebView::role() {
    WebViewRole role;
    role.decideNavigation = [this](const NavigationRequest& request, std::function<void(bool)> answer) {
        // A new window is the policy's own (the desktop's browser).
        if (request.newWindow) return answer(true);
        link_.ask(protocol::DecideNavigation{request.url, request.mainFrame, request.pageUrl},
                  [answer = std::move(answer)](wire::Outcome<protocol::Allow> decided) {
                      answer(!decided || decided->allow);
                  });
    };
    role.loadFailed = [this](const LoadFailure& failure) {
        if (failure.cancelled) return;
        link_.tell(protocol::LoadError{failure.mainFrame, failure.type, failure.description, failure.url});
    };
    role.processEnded = [this](const char* reason) { link_.tell(protocol::WebProcessTerminated{reason}); };
    role.permission = [this](WebKitPermissionRequest* request) {
        link_.ask(protocol::PermissionRequest{originOfUri(webkit_web_view_get_uri(view_.get()))},
                  [request = GObjectRef<WebKitPermissionRequest>::ref(request)](
                      wire::Outcome<protocol::Allow> decided) {
                      if (decided && decided->allow)
                          webkit_permission_request_allow(request.get());
                      else
                          webkit_permission_request_deny(request.get());
                  });
    };
    role.downloads = true;
    role.httpErrorsFail = true;
    role.reportResources = true;
    // The portal's own documents are the app: their media plays without a further click, as on
    // the portal's other platforms (a page's play() after awaited work has lost its click).
    role.autoplays = [](const std::string& url) { return isOwnPage(url); };
    return role;
}

}  // namespace velquin::host
