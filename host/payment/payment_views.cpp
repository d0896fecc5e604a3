/*
 * Runs one payment at a time as a stack of web pages laid over the window's own content. The open
 * message builds the root view, and windows that its pages open join the stack through newWindow.
 * Engine signals and user actions become messages to the library, whose commands come back over
 * the channel and change the views, so closing a page or ending the payment is decided there.
 * Teardown clears open_, and with it clear the handlers send nothing. Work put off to a later turn
 * holds a lease token instead of a bare pointer, and does nothing once this object is gone.
 */
#include "host/payment/payment_views.hpp"

#include <functional>

#include "host/glib/glib_ptr.hpp"
#include "host/glib/main_loop.hpp"
#include "host/payment/payment_leave_dialog.hpp"
#include "host/platform/url_launcher.hpp"
#include "host/webkit/page_focus.hpp"
#include "host/webkit/payment_network_session.hpp"
#include "host/webkit/window_snapshot.hpp"

namespace velquin::host {

namespace {

// The checkout's views are named after their header (addView). GTK 4.14 and later follow ARIA's
// naming rules, under which the web view's own role (generic, a "panel" to AT-SPI) takes no name:
// a screen reader would meet an unnamed panel where the checkout begins. A group may be named.
constexpr GtkAccessibleRole namedViewRole = GTK_ACCESSIBLE_ROLE_GROUP;

}  // namespace

// One page of the stack with everything tied to it. Signal handlers and policy callbacks hold its
// address, so it lives on the heap and must not move; removeView cuts those ties before it
// destroys the view.
struct PaymentViews::View {
    PaymentViews* owner;
    int id;
    GObjectRef<WebKitWebView> web;
    std::unique_ptr<PaymentPage> page;
    // Where reload goes for the root view: the address asked for at opening, then replaced by each
    // load that starts or redirects. For a popup it stays empty, which makes reload use the
    // engine's own reload.
    std::string lastUrl;
    bool failed = false;  // the engine reports a failed load as finished too
    // Each handler gets this View as its data, or the controller on its page does, so the list is
    // cleared while the View still exists.
    std::vector<SignalConnection> signals;
    std::unique_ptr<WebViewPolicy> policy;
};

// The shell becomes the overlay's base child, and payment pages are later laid above it. The
// overlay is not put into the window here: widget() hands it out for that.
PaymentViews::PaymentViews(GtkWindow* window, GtkWidget* shell, LibraryLink library)
    : window_(GObjectRef<GtkWindow>::ref(window)), library_(std::move(library)) {
    overlay_ = GObjectRef<GtkWidget>::adopt(gtk_overlay_new());
    gtk_overlay_set_child(GTK_OVERLAY(overlay_.get()), shell);
    moveOnceForTabLeavingPage(window);
}

// The lease ends first, so callbacks still queued find no object. A payment still waiting is then
// answered with an empty outcome, since nothing could answer it later; after finish, reply_ is
// already empty and this step is skipped.
PaymentViews::~PaymentViews() {
    lease_.end();
    if (reply_) (*reply_)(protocol::PaymentOutcome{});
    teardown();
}

void PaymentViews::registerChannel(ChannelEndpoint& endpoint) {
    using namespace protocol;
    wire::MessageTable<PaymentViewChannel> table;
    // The handler may be called after this object is gone, so it goes through the token and
    // answers "not implemented" in that case.
    table.on<OpenPayment>([token = lease_.token()](OpenPayment open, wire::Respond<PaymentOutcome> reply) {
        PaymentViews* self = token.get();
        if (self == nullptr) return reply.notImplemented();
        self->open(std::move(open), std::move(reply));
    });
    // What the checkout tells the views; done at once, dropped once the views are gone.
    const auto on = [this, &table]<class Message>(void (*apply)(PaymentViews&, Message)) {
        // The sender is answered even when the views are gone or the view id is unknown, so it is
        // not left waiting. The answer says nothing about whether the command had any effect.
        table.on<Message>([token = lease_.token(), apply](Message message, wire::Respond<Nothing> done) {
            if (PaymentViews* self = token.get()) apply(*self, std::move(message));
            done();
        });
    };
    on(+[](PaymentViews& v, RenderPaymentView m) { v.render(m); });
    on(+[](PaymentViews& v, AskToLeavePayment m) { v.askToLeave(m.view); });
    on(+[](PaymentViews& v, ReloadPaymentView m) { v.reload(m.view); });
    on(+[](PaymentViews& v, ClosePaymentPopup m) { v.closePopup(m.view); });
    on(+[](PaymentViews& v, FinishPayment m) { v.finish(std::move(m.outcome)); });
    on(+[](PaymentViews& v, OpenPaymentIntent m) { v.openIntent(std::move(m)); });
    on(+[](PaymentViews& v, RunPaymentScript m) { v.runScript(m.view, m.script); });
    std::move(table).serve(endpoint);
}

// Checks first, then builds: a refused request leaves no state behind. The reply is kept rather
// than answered, and is settled by finish or by the destructor.
void PaymentViews::open(protocol::OpenPayment open, wire::Respond<protocol::PaymentOutcome> reply) {
    // Still true between finish and the teardown on the next turn, so a new payment cannot start
    // among views that are about to be removed.
    if (open_) return reply.fail("A payment is already open");
    if (open.url.empty()) return reply.fail("Missing url");
    auto web = createRootWebView(open.initScript);
    reply_ = std::move(reply);
    open_ = true;
    View& root =
        addView(rootView, std::move(web), open.title.value_or("Secure Payment"), "Loading secure payment…");
    // Set before the load begins, so that a retry has an address even if the first request never
    // gets as far as a started load.
    root.lastUrl = open.url;
    webkit_web_view_load_uri(root.web.get(), open.url.c_str());
}

// Message handlers and the start script are set on the content manager before the web view exists,
// so the first document already finds them. The manager is kept in content_ because popups share
// it and its signals are disconnected in teardown.
GObjectRef<WebKitWebView> PaymentViews::createRootWebView(const std::optional<std::string>& initScript) {
    content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = content_.get();
    // In the page's own world: the checkout's pages call them directly.
    for (const char* name : {"AppSDKWebBridge", "__qvWinRelay"})
        webkit_user_content_manager_register_script_message_handler(content, name, nullptr);
    // The signal's detail after "::" picks the handler name, so each connection passes on its own
    // name and the library can tell the two sources apart.
    contentSignals_.emplace_back(content, "script-message-received::AppSDKWebBridge",
                                 G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, gpointer self) {
                                     static_cast<PaymentViews*>(self)->onMessage(message, "AppSDKWebBridge");
                                 }),
                                 this);
    contentSignals_.emplace_back(content, "script-message-received::__qvWinRelay",
                                 G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, gpointer self) {
                                     static_cast<PaymentViews*>(self)->onMessage(message, "__qvWinRelay");
                                 }),
                                 this);
    // Injected before the page's own scripts run, and in the top frame only: embedded frames do
    // not get it. The manager takes its own reference, so this one can be released at the end of
    // the block.
    if (initScript) {
        const GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
            webkit_user_script_new(initScript->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    const auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    // Lets page scripts open a window without a user gesture, as when a payment step opens one
    // after a network answer. Such a request still passes through newWindow.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "accessible-role", namedViewRole, "user-content-manager", content,
                     "settings", settings.get(), "network-session", paymentNetworkSession(), nullptr)));
}

// Used for the root and for popups alike. The page has to exist before connect, which hangs key
// and mouse controllers on its widget, and the new page goes on top of the overlay and takes the
// focus.
PaymentViews::View& PaymentViews::addView(int id, GObjectRef<WebKitWebView> webView, const std::string& title,
                                          const char* loading) {
    auto view = std::make_unique<View>();
    view->owner = this;
    view->id = id;
    view->web = std::move(webView);
    GtkWidget* web = GTK_WIDGET(view->web.get());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    letTabLeavePage(web);
    // Named as its header is, so that a screen reader tells it from the portal's page below.
    gtk_accessible_update_property(GTK_ACCESSIBLE(web), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    view->page =
        std::make_unique<PaymentPage>(web, title, loading,
                                      PaymentPageActions{[this, id] {
                                                             // The button only reports the wish to leave. The
                                                             // page stays until the library answers with a
                                                             // command such as AskToLeavePayment or
                                                             // FinishPayment.
                                                             if (open_)
                                                                 library_.tell(protocol::PaymentLeave{id});
                                                         },
                                                         [this, id] {
                                                             if (open_)
                                                                 library_.tell(protocol::PaymentRetry{id});
                                                         }});
    connect(*view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), view->page->widget());
    gtk_widget_grab_focus(web);
    // The reference stays valid after the move into the map, because only the owning pointer moves
    // and not the View itself.
    View& added = *view;
    views_[id] = std::move(view);
    return added;
}

// Ties the engine's events and the back gestures to the library. Everything connected here is
// released in removeView, through the policy and the signals list.
void PaymentViews::connect(View& view) {
    WebKitWebView* web = view.web.get();
    view.signals.emplace_back(web, "load-changed", G_CALLBACK(&PaymentViews::onLoadChanged), &view);
    view.signals.emplace_back(web, "close", G_CALLBACK(&PaymentViews::onClose), &view);
    view.policy = std::make_unique<WebViewPolicy>(web, role(view));
    view.signals.emplace_back(web, "notify::estimated-load-progress", G_CALLBACK(&PaymentViews::onProgress),
                              &view);
    // The system's back: Escape, Ctrl+W and the mouse's back button.
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the page's container sees the key before the web view does, so a web
    // page cannot swallow Escape or Ctrl+W.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    view.signals.emplace_back(keys, "key-pressed",
                              G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                             gpointer data) -> gboolean {
                                  auto* v = static_cast<View*>(data);
                                  // Escape, and Ctrl+W as for any window's page: both through the leave step.
                                  const bool closeKey = (state & GDK_CONTROL_MASK) != 0 &&
                                                        gdk_keyval_to_lower(key) == GDK_KEY_w;
                                  // FALSE lets the key travel on to the web view; TRUE stops it
                                  // there. Lowercasing above makes Ctrl+W work with Caps Lock or
                                  // Shift too.
                                  if ((key != GDK_KEY_Escape && !closeKey) || !v->owner->open_) return FALSE;
                                  v->owner->library_.tell(protocol::PaymentLeave{v->id});
                                  return TRUE;
                              }),
                              &view);
    // The widget takes ownership of the controller, so it is not released here.
    gtk_widget_add_controller(view.page->widget(), keys);
    GtkGesture* back = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), 8);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    view.signals.emplace_back(back, "pressed",
                              G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                                  auto* v = static_cast<View*>(data);
                                  if (v->owner->open_) v->owner->library_.tell(protocol::PaymentLeave{v->id});
                              }),
                              &view);
    gtk_widget_add_controller(view.page->widget(), GTK_EVENT_CONTROLLER(back));
}

// Takes one page out; an id no longer in the map is ignored, which makes a late or repeated call
// harmless. The order matters: callbacks are cut off, loading stops, the focus is moved away, and
// only then are the widget and the View let go.
void PaymentViews::removeView(int id) {
    const auto it = views_.find(id);
    if (it == views_.end()) return;
    View& view = *it->second;
    // Policy and signals go before the load is stopped, because stopping can itself report a
    // failed or finished load, which would otherwise be told to the library for a page being
    // removed.
    view.policy.reset();
    view.signals.clear();
    webkit_web_view_stop_loading(view.web.get());
    // The window holds on to its focus widget: a closed page left as the focus would keep its web
    // view, and the web process behind it, alive for the rest of the session.
    GtkWidget* page = view.page->widget();
    GtkWidget* focus = gtk_window_get_focus(window_.get());
    const bool focused = focus != nullptr && (focus == page || gtk_widget_is_ancestor(focus, page));
    // Whether the page had the focus is worked out while it is still in the widget tree; after the
    // removal below, the ancestor test could no longer tell.
    if (focused) gtk_window_set_focus(window_.get(), nullptr);
    gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_.get()), page);
    // Destroys the View; neither it nor its page may be used from here on.
    views_.erase(it);
    // If the focus was elsewhere, for example in a popup above this page, it is left alone.
    if (!focused) return;
    // The keys go back to what is on top now: the opener, or the portal.
    if (!views_.empty())
        gtk_widget_grab_focus(GTK_WIDGET(views_.rbegin()->second->web.get()));
    else if (GtkWidget* shell = gtk_overlay_get_child(GTK_OVERLAY(overlay_.get())))
        gtk_widget_child_focus(shell, GTK_DIR_TAB_FORWARD);
}

void PaymentViews::teardownLater() {
    // Not from inside the web views' own signals.
    runOnNextTurn([views = lease_.token()] {
        if (PaymentViews* self = views.get()) self->teardown();
    });
}

// Brings the object back to its idle state, ready for the next open. It does not answer reply_,
// which its callers deal with first. nextView_ is left as it is, so popup ids are not used again
// by a later payment.
void PaymentViews::teardown() {
    // The windows first, newest first: each was opened from one below it.
    while (!views_.empty()) removeView(views_.rbegin()->first);
    contentSignals_.clear();
    content_.reset();
    open_ = false;
    finished_ = false;
    // Screenshot names are free again, so the next payment takes its own set.
    shot_.clear();
}

// Passes the state to the page it names; a state for a page already removed is dropped. An error
// takes precedence over loaded when choosing a screenshot.
void PaymentViews::render(const protocol::RenderPaymentView& state) {
    const int view = state.view;
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    it->second->page->render(state);
    if (state.loadError)
        snapshot("payment-error.png", overlay_.get());
    else if (state.loaded)
        snapshotWhenPainted(it->second->web.get(), view == rootView ? "payment.png" : "payment-popup.png");
}

// The dialog may be answered long after it was shown, so the answer is sent only if this object
// still exists and a payment is still open.
void PaymentViews::askToLeave(int view) {
    GtkWidget* dialog = presentLeavePaymentDialog(window_.get(), [views = lease_.token(), view](bool leave) {
        PaymentViews* self = views.get();
        if (self != nullptr && self->open_) self->library_.tell(protocol::PaymentLeaveAnswered{view, leave});
    });
    snapshot("payment-leave.png", dialog);
}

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

// The page is hidden at once, so the user sees it close without waiting for the removal. If
// teardown gets there first, removeView finds no such id and returns.
void PaymentViews::closePopup(int view) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    gtk_widget_set_visible(it->second->page->widget(), FALSE);
    // Gone on the next turn: the request may come from the popup's own signal.
    runOnNextTurn([views = lease_.token(), view] {
        if (PaymentViews* self = views.get()) self->removeView(view);
    });
}

// Ends the payment in two steps: the pages are hidden and the reply is sent now, the views are
// destroyed on the next turn. An absent outcome is passed on as it is.
void PaymentViews::finish(std::optional<std::string> outcome) {
    // Set before anything else, so that no page can open a new window while it waits to be
    // removed.
    finished_ = true;
    for (auto& [id, view] : views_) gtk_widget_set_visible(view->page->widget(), FALSE);
    if (reply_) (*reply_)(protocol::PaymentOutcome{std::move(outcome)});
    // Emptied so that the destructor does not answer the same request a second time.
    reply_.reset();
    teardownLater();
}

namespace {

// Hands a URL to the desktop's default handler for its scheme; then runs `next` with whether a
// handler took it.
void launchUri(const std::string& uri, GAppLaunchContext* context, std::function<void(bool)> next) {
    launchDefaultHandler(uri, context, [next = std::move(next)](bool launched, const std::string& failure) {
        if (!failure.empty()) g_message("intent:// launch failed: %s", failure.c_str());
        // The follow-up may be empty: the fallback launch passes none.
        if (next) next(launched);
    });
}

}  // namespace

// Tries the app's address first and the fallback second. For example, with both given and no
// handler for the app's scheme, the fallback is launched; with the app launched, it is not.
void PaymentViews::openIntent(protocol::OpenPaymentIntent launch) {
    const auto context = GObjectRef<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(overlay_.get()))));
    // The fallback is opened without looking at its result.
    auto fallback = [fallback = std::move(launch.fallback)](bool) {
        if (fallback) launchUri(*fallback, nullptr, nullptr);
    };
    // With no app address there is nothing to try, so the fallback runs directly; its argument is
    // ignored, and without a fallback nothing happens.
    if (!launch.app) return fallback(false);
    // The fallback only when no handler took the app's own scheme.
    launchUri(*launch.app, context.get(), [fallback](bool launched) {
        if (!launched) fallback(false);
    });
}

void PaymentViews::runScript(int view, const std::string& script) {
    const auto it = views_.find(view);
    if (it == views_.end()) return;
    // A length of -1 means the text ends at its null character, and the null world name means the
    // page's own script world, where the checkout's scripts live.
    webkit_web_view_evaluate_javascript(
        it->second->web.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* web, GAsyncResult* result, gpointer) {
            GError* raw = nullptr;
            // The result is not used; it is taken over so that it is released.
            const auto value = GObjectRef<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &raw));
            const GErrorPtr error(raw);
            // A failure is logged and goes no further: the library has already had its answer to
            // RunPaymentScript.
            if (error) g_warning("cross-window deliver failed: %s", error->message);
        },
        nullptr);
}

// Takes each named screenshot at most once per payment, and none at all when no test directory is
// set. The name is marked before the delayed save, so a second call in between does nothing.
void PaymentViews::snapshot(const char* name, GtkWidget* widget) {
    if (testScreenshotDir() == nullptr || shot_[name]) return;
    shot_[name] = true;
    saveTestScreenshotLater(widget, name, 600);
}

void PaymentViews::snapshotWhenPainted(WebKitWebView* web, const char* name) {
    if (testScreenshotDir() == nullptr || shot_[name]) return;
    // The name is not marked yet at this point: several waits may be pending, and the first to
    // finish takes the picture. It shows the whole overlay, not just this web view.
    whenPagePainted(web, [views = lease_.token(), name] {
        if (PaymentViews* self = views.get()) self->snapshot(name, self->overlay_.get());
    });
}

// Translates the engine's load stages. Started and redirected are both told as a start, finished
// is told unless the load failed, and the committed stage is passed over.
void PaymentViews::onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->owner->open_) return;
    const char* uri = webkit_web_view_get_uri(web);
    // The engine may have no address yet, and a null pointer must not reach the string's
    // constructor.
    const std::string url = uri != nullptr ? uri : "";
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        // A new load clears the mark of the last one. A failing load then runs: started clears it,
        // loadFailed sets it, and the finished event that follows is held back.
        view->failed = false;
        // Redirects count too: after a start at A and a redirect to B, a retry asks for B.
        if (view->id == rootView && !url.empty()) view->lastUrl = url;
        view->owner->library_.tell(protocol::PaymentLoadStarted{view->id, url});
    } else if (event == WEBKIT_LOAD_FINISHED && !view->failed) {
        view->owner->library_.tell(protocol::PaymentLoadFinished{view->id, url});
    }
}

// Builds the callbacks through which the policy asks about this view. Most hold the View by
// reference, so the policy must be gone before the View is, as removeView sees to.
WebViewRole PaymentViews::role(View& view) {
    WebViewRole role;
    role.decideNavigation = [&view](const NavigationRequest& request, std::function<void(bool)> answer) {
        // The engine waits for a decision, so a refusal is given here instead of just returning.
        if (!view.owner->open_) return answer(false);
        view.owner->library_.ask(protocol::PaymentNavigation{view.id, request.url, request.mainFrame},
                                 [answer = std::move(answer)](wire::Outcome<protocol::Allow> allowed) {
                                     // A failed request to the library counts as a refusal, just
                                     // like an explicit no.
                                     answer(allowed && allowed->allow);
                                 });
    };
    role.loadFailed = [&view](const LoadFailure& failure) {
        // Recorded even when nothing is reported, since onLoadChanged relies on it to hold back
        // the finished event.
        view.failed = true;
        if (view.owner->open_)
            view.owner->library_.tell(protocol::PaymentLoadFailed{view.id, failure.cancelled});
    };
    role.processEnded = [&view](const char* reason) {
        if (view.owner->open_) view.owner->library_.tell(protocol::PaymentProcessEnded{view.id, reason});
    };
    // A checkout may need the camera or microphone (card or identity checks) and the list of
    // devices for them. Notifications, location, pointer lock and the rest are no part of paying:
    // they are refused rather than granted to every payment page.
    role.permission = [](WebKitPermissionRequest* request) {
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
            WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
    };
    role.newWindow = [&view](WebKitWebView* web, WebKitNavigationAction*) -> GtkWidget* {
        PaymentViews* self = view.owner;
        // Returning null tells the engine that no window is opened. The finished_ test matters
        // because open_ is still true until teardown.
        if (!self->open_ || self->finished_) return nullptr;
        // The engine gives it the opener's user content manager and network session.
        auto popup = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "accessible-role", namedViewRole, "related-view", web,
                         "settings", webkit_web_view_get_settings(web), nullptr)));
        // Ids start at 1, as 0 is the root: the first popup gets 1, the next 2.
        const int id = self->nextView_++;
        View& added = self->addView(id, std::move(popup), "Verify Payment", "Verifying with your bank…");
        // Told after the view is in the map, so a command that names the new id finds it. The
        // message carries the opener's id first, then the popup's.
        self->library_.tell(protocol::PaymentPopupOpened{view.id, id});
        // The View keeps its own reference to the web view; the engine gets the widget just to
        // load the new window's page into it.
        return GTK_WIDGET(added.web.get());
    };
    return role;
}

// A page's own close request is only reported here. The view stays until the library sends
// ClosePaymentPopup or ends the payment.
void PaymentViews::onClose(WebKitWebView*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->owner->open_) view->owner->library_.tell(protocol::PaymentWindowClosed{view->id});
}

void PaymentViews::onProgress(WebKitWebView* web, GParamSpec*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->owner->open_)
        view->owner->library_.tell(protocol::PaymentProgress{
            // The engine's fraction from 0 to 1 becomes a whole percentage; adding 0.5 before the
            // cut rounds to the nearest: 0.456 gives 46.1 and so 46, and 1.0 gives 100.
            view->id, static_cast<int>(webkit_web_view_get_estimated_load_progress(web) * 100.0 + 0.5)});
}

// Both script handlers end here. The message names the handler but no view, because the content
// manager is shared by the root and its popups.
void PaymentViews::onMessage(JSCValue* message, const char* handler) {
    if (!open_) return;
    const GText text(jsc_value_to_json(message, 0));
    // A value with no JSON form, such as undefined, yields no text and is read as null; text that
    // cannot be parsed becomes an empty Json. The message is sent in either case.
    Json value = parseJson(text ? text.get() : "null").value_or(Json());
    library_.tell(protocol::PaymentPageMessage{handler, std::move(value)});
}

}  // namespace velquin::host
