/*
 * Lays a payment page, and the windows it opens, over the shell widget and passes WebKit's signals
 * on to a PaymentSession. An `open` call on the channel keeps its reply, creates the session and
 * loads the root page; methods such as render, reload and closePopup then act on one view by its
 * id. finish answers the kept reply and puts off the teardown to the next turn of the main loop.
 * session_ marks a payment in progress: a second `open` is refused until teardown clears it, and
 * signal handlers check it before use.
 */
#include "payment_views.hpp"

#include <functional>

#include "main_loop.hpp"
#include "payment_leave_dialog.hpp"
#include "payment_network_session.hpp"
#include "shell/shell_session.hpp"
#include "url_launcher.hpp"
#include "web_view.hpp"
#include "webkit/page_focus.hpp"
#include "window_snapshot.hpp"

namespace velquin::host {

// One overlaid page. Its address is the user data of the handlers made in connect, so a View must
// stay at one place in memory until removeView has disconnected them.
struct PaymentViews::View {
    // A plain back pointer: the View sits in its owner's views_ and does not outlive it.
    PaymentViews* owner;
    int id;
    GObjectRef<WebKitWebView> web;
    std::unique_ptr<PaymentPage> page;
    // The address reload requests again. It is set by open, by each load start of the root view
    // and by onTlsError; while it is empty, as for a new popup, reload falls back to the engine's
    // own reload.
    std::string lastUrl;
    bool failed = false;  // the engine reports a failed load as finished too
};

namespace {

// A missing key and a value of another type are treated alike. With {"url": 5} and no fallback the
// result is "", which open reports as a missing url.
std::string textOr(const Json& args, const char* key, std::optional<std::string> fallback) {
    const auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
    return fallback.value_or("");
}

}  // namespace

PaymentViews::PaymentViews(GtkWindow* window, GtkWidget* shell)
    : window_(GObjectRef<GtkWindow>::ref(window)) {
    overlay_ = GObjectRef<GtkWidget>::adopt(gtk_overlay_new());
    // The shell is the overlay's main child, so payment pages added later as overlays are drawn
    // above it and removing them uncovers it again.
    gtk_overlay_set_child(GTK_OVERLAY(overlay_.get()), shell);
    moveOnceForTabLeavingPage(window);
}

PaymentViews::~PaymentViews() {
    // The lease ends first, because callbacks queued on the main loop test their token before
    // touching this object. A reply still pending is then answered with a null outcome, so the
    // caller is not left waiting, and the views go while the members they use still exist.
    lease_.end();
    if (reply_) reply_(MethodResult::ok(Json{{"outcome", nullptr}}));
    teardown();
}

void PaymentViews::registerChannel(ChannelEndpoint& endpoint) {
    // The handler keeps a lease token instead of `this`. A call after this object is gone gets the
    // same answer as an unknown method.
    endpoint.setHandler(std::string(paymentViewChannel),
                        [token = lease_.token()](const std::string& method, const Json& args, Reply reply) {
                            PaymentViews* self = token.get();
                            if (self == nullptr || method != "open")
                                return reply(MethodResult::notImplemented());
                            self->open(args, std::move(reply));
                        });
}

void PaymentViews::open(const Json& args, Reply reply) {
    // Checked before reply_ is touched, so a second call cannot replace the pending reply of the
    // first. The refusal also covers the short time between finish and the deferred teardown.
    if (session_) return reply(MethodResult::failure("A payment is already open"));
    const std::string url = textOr(args, "url", std::nullopt);
    if (url.empty()) return reply(MethodResult::failure("Missing url"));
    const auto script = args.find("initScript");
    auto web = createRootWebView(script != args.end() && script->is_string()
                                     ? std::optional(script->get<std::string>())
                                     : std::nullopt);
    // From here the reply belongs to finish or the destructor. The session has to exist before the
    // page loads: without one onLoadChanged drops its events and onDecidePolicy refuses every
    // navigation.
    reply_ = std::move(reply);
    session_ = std::make_unique<PaymentSession>(*this);
    View& root = addView(PaymentSession::rootView, std::move(web), textOr(args, "title", "Secure Payment"),
                         "Loading secure payment…");
    // Stored before the request, so that a retry has an address even if the first load fails
    // without reporting one.
    root.lastUrl = url;
    webkit_web_view_load_uri(root.web.get(), url.c_str());
}

// Builds the root page's web view with its message handlers, optional start script, settings and
// the shared network session. Popups do not pass through here: onCreate derives them from their
// opener.
GObjectRef<WebKitWebView> PaymentViews::createRootWebView(const std::optional<std::string>& initScript) {
    // Kept as a member so that teardown can disconnect the message handlers, which carry `this`.
    content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = content_.get();
    // In the page's own world: the checkout's pages call them directly.
    for (const char* name : {"AppSDKWebBridge", "__qvWinRelay"})
        webkit_user_content_manager_register_script_message_handler(content, name, nullptr);
    // The detail after `::` selects one registered handler name. Each name has its own connection
    // because onMessage must be told which of them the page used.
    g_signal_connect(content, "script-message-received::AppSDKWebBridge",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, gpointer self) {
                         static_cast<PaymentViews*>(self)->onMessage(message, "AppSDKWebBridge");
                     }),
                     this);
    g_signal_connect(content, "script-message-received::__qvWinRelay",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, gpointer self) {
                         static_cast<PaymentViews*>(self)->onMessage(message, "__qvWinRelay");
                     }),
                     this);
    if (initScript) {
        // Runs before the page's own scripts and in the top frame only, not in embedded frames.
        // The two null lists leave it unrestricted by address.
        WebKitUserScript* script =
            webkit_user_script_new(initScript->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The content manager took its own reference when the script was added, so this one is
        // given up.
        webkit_user_script_unref(script);
    }
    const auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    // Lets a page script open a window without a user gesture, for instance after a redirect; such
    // a window arrives in onCreate like any other.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // The content manager and the network session can only be given at construction, hence
    // g_object_new with a property list that the final nullptr ends.
    return GObjectRef<WebKitWebView>::adopt(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings",
                                     settings.get(), "network-session", paymentNetworkSession(), nullptr)));
}

// Wraps a web view in a PaymentPage, connects its signals, lays it on top and gives it the focus.
// The root page and popups both come through here. The returned reference is valid until
// removeView erases the entry.
PaymentViews::View& PaymentViews::addView(int id, GObjectRef<WebKitWebView> webView, const std::string& title,
                                          const char* loading) {
    // Allocated on the heap before connect runs: moving the unique_ptr into views_ leaves the View
    // where it is, so the pointers held by the signal handlers stay right.
    auto view = std::make_unique<View>(View{this, id, std::move(webView), nullptr, {}, false});
    GtkWidget* web = GTK_WIDGET(view->web.get());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    letTabLeavePage(web);
    // Named as its header is, so that a screen reader tells it from the portal's page below.
    gtk_accessible_update_property(GTK_ACCESSIBLE(web), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    // The two actions hold the id, not the View, and do nothing once the session is gone.
    view->page = std::make_unique<PaymentPage>(web, title, loading,
                                               PaymentPageActions{[this, id] {
                                                                      if (session_) session_->leave(id);
                                                                  },
                                                                  [this, id] {
                                                                      if (session_) session_->retry(id);
                                                                  }});
    connect(*view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), view->page->widget());
    gtk_widget_grab_focus(web);
    View& added = *view;
    // Popup ids come from a counter that only grows, so the last entry of views_ is the newest
    // window. teardown and the focus handling in removeView rely on that order.
    views_[id] = std::move(view);
    return added;
}

// Each handler here gets &view as its data. removeView disconnects by that same pointer, so a
// handler added on another object or with other data needs its own disconnection there.
void PaymentViews::connect(View& view) {
    WebKitWebView* web = view.web.get();
    g_signal_connect(web, "load-changed", G_CALLBACK(&PaymentViews::onLoadChanged), &view);
    g_signal_connect(web, "load-failed", G_CALLBACK(&PaymentViews::onLoadFailed), &view);
    g_signal_connect(web, "load-failed-with-tls-errors", G_CALLBACK(&PaymentViews::onTlsError), &view);
    g_signal_connect(web, "decide-policy", G_CALLBACK(&PaymentViews::onDecidePolicy), &view);
    g_signal_connect(web, "permission-request", G_CALLBACK(&PaymentViews::onPermission), &view);
    g_signal_connect(web, "create", G_CALLBACK(&PaymentViews::onCreate), &view);
    g_signal_connect(web, "close", G_CALLBACK(&PaymentViews::onClose), &view);
    // Only the memory limit is told apart; any other reason is reported as a crash.
    g_signal_connect(web, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* v = static_cast<View*>(data);
                         if (PaymentSession* session = v->owner->session_.get())
                             session->webProcessEnded(v->id,
                                                      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                          ? "exceeded the memory limit"
                                                          : "crashed");
                     }),
                     &view);
    g_signal_connect(web, "notify::estimated-load-progress", G_CALLBACK(&PaymentViews::onProgress), &view);
    // The system's back: Escape, Ctrl+W and the mouse's back button.
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the page's widget sees the key before the web view inside it, so a page
    // that handles Escape itself cannot keep the user from leaving.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                    gpointer data) -> gboolean {
                         auto* v = static_cast<View*>(data);
                         // Escape, and Ctrl+W as for any window's page: both through the leave step.
                         const bool closeKey =
                             (state & GDK_CONTROL_MASK) != 0 && gdk_keyval_to_lower(key) == GDK_KEY_w;
                         // Lower-casing the key lets Ctrl+W match with Caps Lock or Shift as well.
                         // FALSE passes the key on to the page; that also happens when no session
                         // is left to ask.
                         if ((key != GDK_KEY_Escape && !closeKey) || !v->owner->session_) return FALSE;
                         v->owner->session_->leave(v->id);
                         return TRUE;
                     }),
                     &view);
    // The widget takes over the controller's reference, so there is no unref here; the same goes
    // for the gesture below.
    gtk_widget_add_controller(view.page->widget(), keys);
    GtkGesture* back = gtk_gesture_click_new();
    // Limited to the back button, so ordinary clicks reach the page untouched.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), 8);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    g_signal_connect(back, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                         auto* v = static_cast<View*>(data);
                         if (v->owner->session_) v->owner->session_->leave(v->id);
                     }),
                     &view);
    gtk_widget_add_controller(view.page->widget(), GTK_EVENT_CONTROLLER(back));
}

// Takes one page off the window: signals first, then the load, the focus, the overlay and last the
// View itself. An id no longer in views_ is ignored, which a removal queued by closePopup needs
// when teardown has run before it.
void PaymentViews::removeView(int id) {
    const auto it = views_.find(id);
    if (it == views_.end()) return;
    View& view = *it->second;
    // Must come before the load is stopped: stopping emits load-failed, which would otherwise
    // report to the session a view that is being removed.
    g_signal_handlers_disconnect_by_data(view.web.get(), &view);
    // The key controller and the back gesture sit on the page's widget, not on the web view, and
    // carry &view too. They are disconnected as well, in case the widget outlives the View.
    GListModel* controllers = gtk_widget_observe_controllers(view.page->widget());
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // The list hands out a new reference for each item, which is released at the end of the
        // pass. Controllers with no handler for this View are left as they are.
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_by_data(controller, &view);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    webkit_web_view_stop_loading(view.web.get());
    // The window holds on to its focus widget: a closed page left as the focus would keep its web
    // view, and the web process behind it, alive for the rest of the session.
    GtkWidget* page = view.page->widget();
    // The focus may sit on the page's widget or on anything inside it, such as the web view. It is
    // looked up before the overlay is removed, since afterwards the page is no longer an ancestor
    // in this window.
    GtkWidget* focus = gtk_window_get_focus(window_.get());
    const bool focused = focus != nullptr && (focus == page || gtk_widget_is_ancestor(focus, page));
    if (focused) gtk_window_set_focus(window_.get(), nullptr);
    gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_.get()), page);
    // Destroys the View behind `view`; only `focused` is used from here on. If the focus was
    // elsewhere it stays there.
    views_.erase(it);
    if (!focused) return;
    // The keys go back to what is on top now: the opener, or the portal.
    if (!views_.empty())
        gtk_widget_grab_focus(GTK_WIDGET(views_.rbegin()->second->web.get()));
    else if (GtkWidget* shell = gtk_overlay_get_child(GTK_OVERLAY(overlay_.get())))
        gtk_widget_child_focus(shell, GTK_DIR_TAB_FORWARD);
}

// The token makes the queued call do nothing when this object is destroyed before the next turn.
void PaymentViews::teardownLater() {
    // Not from inside the web views' own signals.
    runOnNextTurn([views = lease_.token()] {
        if (PaymentViews* self = views.get()) self->teardown();
    });
}

// Brings the object back to its idle state, after which open accepts a new payment. Running it
// again with nothing open does no harm, so the destructor may call it whatever state it finds.
void PaymentViews::teardown() {
    // The windows first, newest first: each was opened from one below it.
    while (!views_.empty()) removeView(views_.rbegin()->first);
    // Something else may still hold a reference to the content manager, so dropping ours would not
    // be enough to stop messages from reaching `this`.
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    content_.reset();
    session_.reset();
    // Forgotten with the payment, so the next one can take each of its screenshots again.
    shot_.clear();
}

// Passes the state to the view's page, or does nothing if the view is gone. For the test
// screenshots an error wins over a loaded page, and the loaded page is taken only once it has
// painted.
void PaymentViews::render(int view, const PaymentViewState& state) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    it->second->page->render(state);
    if (state.loadError)
        snapshot("payment-error.png", overlay_.get());
    else if (state.loaded)
        snapshotWhenPainted(it->second->web.get(),
                            view == PaymentSession::rootView ? "payment.png" : "payment-popup.png");
}

void PaymentViews::askToLeave(int view) {
    // The answer comes later, when the payment may have ended or this object may be gone. Both are
    // checked again before the session hears it.
    GtkWidget* dialog = presentLeavePaymentDialog(window_.get(), [views = lease_.token(), view](bool leave) {
        PaymentViews* self = views.get();
        if (self != nullptr && self->session_) self->session_->leaveAnswered(view, leave);
    });
    snapshot("payment-leave.png", dialog);
}

// Besides retries, onTlsError comes here after setting lastUrl, so that the address that failed is
// the one requested.
void PaymentViews::reload(int view) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    View& v = *it->second;
    // A first page that never loaded has nothing to reload: it is requested again.
    if (!v.lastUrl.empty())
        webkit_web_view_load_uri(v.web.get(), v.lastUrl.c_str());
    else
        webkit_web_view_reload(v.web.get());
}

// Hides the popup at once and removes it later. Its id is not given out again, so a late removal
// cannot hit a newer popup.
void PaymentViews::closePopup(int view) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    gtk_widget_set_visible(it->second->page->widget(), FALSE);
    // Gone on the next turn: the request may come from the popup's own signal.
    runOnNextTurn([views = lease_.token(), view] {
        if (PaymentViews* self = views.get()) self->removeView(view);
    });
}

// Ends the payment in three steps: hide the pages, answer the caller, queue the teardown. The
// views stay in memory until then, because the call may come from a signal of one of them.
void PaymentViews::finish(std::optional<std::string> outcome) {
    for (auto& [id, view] : views_) gtk_widget_set_visible(view->page->widget(), FALSE);
    // No outcome is sent as a JSON null, the same form the destructor uses for a payment cut
    // short.
    if (reply_) reply_(MethodResult::ok(Json{{"outcome", outcome ? Json(*outcome) : Json()}}));
    // An emptied reply_ keeps a second finish, or the destructor, from answering twice.
    reply_ = {};
    teardownLater();
}

namespace {

// Hands a URL to the desktop's default handler for its scheme; then runs `next` with whether a
// handler took it.
void launchUri(const std::string& uri, GAppLaunchContext* context, std::function<void(bool)> next) {
    launchDefaultHandler(uri, context, [next = std::move(next)](bool launched, const std::string& failure) {
        if (!failure.empty()) g_message("intent:// launch failed: %s", failure.c_str());
        // `next` may be empty, as it is when openIntent launches the fallback.
        if (next) next(launched);
    });
}

}  // namespace

// Tries the app's address first and the fallback second. With both given, the fallback opens only
// if the app launch fails; with only a fallback it opens at once; with neither nothing happens.
// The fallback text moves into the lambda, which the launch callback copies, so it is still there
// after this method returns.
void PaymentViews::openIntent(IntentLaunch launch) {
    const auto context = GObjectRef<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(overlay_.get()))));
    // The fallback is opened without looking at its result.
    auto fallback = [fallback = std::move(launch.fallback)](bool) {
        if (fallback) launchUri(*fallback, nullptr, nullptr);
    };
    if (!launch.app) return fallback(false);
    // The fallback only when no handler took the app's own scheme.
    launchUri(*launch.app, context.get(), [fallback](bool launched) {
        if (!launched) fallback(false);
    });
}

void PaymentViews::runScript(int view, const std::string& script) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    // Runs in the page's default script world; -1 means the text ends at its null byte. The
    // callback gets no pointer to this object, so it may run after the view is gone, and it only
    // logs an error.
    webkit_web_view_evaluate_javascript(
        it->second->web.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* web, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &error);
            if (value != nullptr) g_object_unref(value);
            if (error != nullptr) g_warning("cross-window deliver failed: %s", error->message);
            g_clear_error(&error);
        },
        nullptr);
}

void PaymentViews::snapshot(const char* name, GtkWidget* widget) {
    // Looking up a name for the first time inserts false, so each name passes once per payment.
    if (testScreenshotDir() == nullptr || shot_[name]) return;
    // Set before the delayed save, so further renders in the meantime do not queue the same
    // picture again.
    shot_[name] = true;
    saveTestScreenshotLater(widget, name, 600);
}

void PaymentViews::snapshotWhenPainted(WebKitWebView* web, const char* name) {
    if (testScreenshotDir() == nullptr || shot_[name]) return;
    // The name is not marked as taken here. Several renders may each start a wait, and the check
    // in snapshot lets only the first one through. The bare pointer is captured, so `name` must
    // outlive the wait, as the string literals passed by render do.
    whenPagePainted(web, [views = lease_.token(), name] {
        if (PaymentViews* self = views.get()) self->snapshot(name, self->overlay_.get());
    });
}

void PaymentViews::onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    PaymentSession* session = view->owner->session_.get();
    if (session == nullptr) return;
    const char* uri = webkit_web_view_get_uri(web);
    const std::string url = uri != nullptr ? uri : "";
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        // A new load clears the mark of the one before. A failing load goes started (false),
        // load-failed (true), finished (skipped below), so the session hears of the failure and
        // not of a success after it.
        view->failed = false;
        // Follows the root page through redirects, so a retry asks for the latest address rather
        // than the one given to open.
        if (view->id == PaymentSession::rootView && !url.empty()) view->lastUrl = url;
        session->loadStarted(view->id, url);
    } else if (event == WEBKIT_LOAD_FINISHED && !view->failed) {
        session->loadFinished(view->id, url);
    }
}

gboolean PaymentViews::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->failed = true;
    // A stopped load and one interrupted by a policy decision also arrive as failures. They are
    // flagged so that the session can tell them from real errors.
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                           g_error_matches(error, WEBKIT_POLICY_ERROR,
                                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (PaymentSession* session = view->owner->session_.get()) session->loadFailed(view->id, cancelled);
    return TRUE;  // no error page of the engine's own
}

gboolean PaymentViews::onTlsError(WebKitWebView* web, char* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags, gpointer data) {
    // Development builds: a local CDN's checkout whose authority the shell was told to trust.
    if (!WebView::vouchedForByExtraRoots(uri, certificate)) return FALSE;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return FALSE;
    // The exception holds for this certificate on this host, and for the whole shared payment
    // session, so popups get it too.
    webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(web),
                                                          certificate, g_uri_get_host(parsed));
    g_uri_unref(parsed);
    auto* view = static_cast<View*>(data);
    view->lastUrl = uri;
    view->owner->reload(view->id);
    return TRUE;
}

// Asks the session about each navigation, new window and response; without a session the answer is
// no. TRUE tells WebKit that the decision was made here.
gboolean PaymentViews::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* view = static_cast<View*>(data);
    PaymentSession* session = view->owner->session_.get();
    const char* uri = nullptr;
    std::optional<bool> mainFrame;  // not told before the response
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A type the engine cannot display would have to be downloaded, so it is dropped before
        // the session is asked.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            g_message("Payment page download ignored");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // Now the frame is known: true for the page itself, false for an embedded frame. For a
        // navigation the value stays empty.
        mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response) != 0;
    } else {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    }
    if (session != nullptr && session->allowNavigation(view->id, uri != nullptr ? uri : "", mainFrame))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean PaymentViews::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // A checkout may need the camera or microphone (card or identity checks) and the list of
    // devices for them. Notifications, location, pointer lock and the rest are no part of paying:
    // they are refused rather than granted to every payment page.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* PaymentViews::onCreate(WebKitWebView* web, WebKitNavigationAction*, gpointer data) {
    auto* opener = static_cast<View*>(data);
    PaymentViews* self = opener->owner;
    // Returning null refuses the window: the page's script gets no window object.
    if (!self->session_ || self->session_->finished()) return nullptr;
    // The engine gives it the opener's user content manager and network session.
    auto popup = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "related-view", web, "settings", webkit_web_view_get_settings(web), nullptr)));
    const int id = self->nextView_++;
    View& added = self->addView(id, std::move(popup), "Verify Payment", "Verifying with your bank…");
    // Called once the view is in views_, so the session can already act on the new id. WebKit
    // loads the popup's address into the returned view itself, so nothing is requested here.
    self->session_->popupOpened(opener->id, id);
    return GTK_WIDGET(added.web.get());
}

void PaymentViews::onClose(WebKitWebView*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (PaymentSession* session = view->owner->session_.get()) session->windowClosed(view->id);
}

void PaymentViews::onProgress(WebKitWebView* web, GParamSpec*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (PaymentSession* session = view->owner->session_.get())
        session->progress(view->id,
                          static_cast<int>(webkit_web_view_get_estimated_load_progress(web) * 100.0 + 0.5));
}

// Turns the script value into JSON for the session. If there is no JSON text, or it does not
// parse, the session still gets the message, with a JSON null as its value.
void PaymentViews::onMessage(JSCValue* message, const char* handler) {
    if (!session_) return;
    char* text = jsc_value_to_json(message, 0);
    const Json value = parseJson(text != nullptr ? text : "null").value_or(Json());
    g_free(text);
    session_->pageMessage(handler, value);
}

}  // namespace velquin::host
