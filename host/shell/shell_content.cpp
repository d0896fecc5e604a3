/*
 * Builds the window's content as layers in one overlay: a coloured backdrop, the box for the web
 * view, the splash and the error page, with a toast overlay around them all. Messages from the
 * library come in through registerChannel(), and Render carries the whole view state, which
 * render() turns into which layers show and whether a web view exists. User actions such as back
 * and retry go the other way through link_. Callbacks that may come late hold a lease token, which
 * the destructor ends before it takes anything apart.
 */
#include "host/shell/shell_content.hpp"

#include "host/glib/glib_ptr.hpp"
#include "host/glib/start_timeline.hpp"
#include "host/shell/share_logs_button.hpp"
#include "host/shell/splash_overlay.hpp"
#include "host/shell/web_view.hpp"
#include "host/webkit/window_snapshot.hpp"

#include <cstdlib>

namespace velquin::host {

namespace {

// Both layers lie above the web view box, so they need a background of their own to cover it.
constexpr const char* css = R"CSS(
.velquin-splash { background-color: @window_bg_color; }
.velquin-error { background-color: @window_bg_color; }
)CSS";

GdkTexture* loadLogo() {
    // Packaged beside the executable, like the app variant.
    const GText exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe) return nullptr;
    const GText dir(g_path_get_dirname(exe.get()));
    // For an executable in /opt/app/bin the second try is /opt/app/share/velquin/assets. The first
    // file that loads wins, and its reference goes to the caller; null means there is no logo.
    for (const char* relative : {"assets/splash_logo.png", "../share/velquin/assets/splash_logo.png"}) {
        const GText path(g_build_filename(dir.get(), relative, nullptr));
        if (GdkTexture* texture = gdk_texture_new_from_filename(path.get(), nullptr)) return texture;
    }
    return nullptr;
}

}  // namespace

// Holds a reference on the window, because the destructor still has to take the action group off
// it.
ShellContent::ShellContent(GtkWindow* window, ShellLink link, std::unique_ptr<WebView> first)
    : window_(GObjectRef<GtkWindow>::ref(window)), link_(std::move(link)), spare_(std::move(first)) {
    // The first web view is made before anything else: its web process starts while the rest of
    // the window is built and the library boots, instead of after the library asks for the view.
    if (!spare_) spare_ = std::make_unique<WebView>(link_);
    // These rules never change, so the local reference can go: the display keeps the provider. The
    // backdrop's provider below is a member instead, since setBackdrop() reloads it and the
    // destructor removes it.
    const auto provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    backdropCss_ = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(backdropCss_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Layers added later to a GtkOverlay are drawn above earlier ones, so the order here sets the
    // stacking: backdrop, web view, splash, error page.
    toasts_ = GObjectRef<GtkWidget>::adopt(adw_toast_overlay_new());
    overlay_ = gtk_overlay_new();
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toasts_.get()), overlay_);
    GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(backdrop, "velquin-backdrop");
    gtk_widget_set_hexpand(backdrop, TRUE);
    gtk_widget_set_vexpand(backdrop, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), backdrop);
    webViewBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), webViewBox_);

    const auto logo = GObjectRef<GdkTexture>::adopt(loadLogo());
    splash_ = std::make_unique<SplashOverlay>(logo.get(), makeShareButton(),
                                              [this] { link_.tell(protocol::SplashDone{}); });
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), splash_->widget());
    errorView_ = buildErrorView();
    // Hidden until render() sees the error phase.
    gtk_widget_set_visible(errorView_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), errorView_);
    addBackActions();
}

void ShellContent::addBackActions() {
    // Back: the mouse's back button and Alt+Left run the page's back hook.
    const auto backGesture = GObjectRef<GtkGesture>::adopt(gtk_gesture_click_new());
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(backGesture.get()), 8);
    // In the capture phase the overlay sees the press before its children do, so the web view
    // cannot use it up first.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(backGesture.get()), GTK_PHASE_CAPTURE);
    signals_.emplace_back(backGesture.get(), "pressed",
                          G_CALLBACK(+[](ShellContent* self) { self->link_.tell(protocol::BackPressed{}); }),
                          this, G_CONNECT_SWAPPED);
    // The widget takes a reference of its own.
    gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(GObjectRef(backGesture).release()));
    // Alt+Left as the window's accelerator: it is seen before the web view, which has the focus.
    const auto actions = GObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    const auto backAction = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("back", nullptr));
    // Kept in signals_ like the other handlers that take `this`, so that clearing the list cuts
    // them all off together.
    signals_.emplace_back(backAction.get(), "activate",
                          G_CALLBACK(+[](ShellContent* self) { self->link_.tell(protocol::BackPressed{}); }),
                          this, G_CONNECT_SWAPPED);
    g_action_map_add_action(G_ACTION_MAP(actions.get()), G_ACTION(backAction.get()));
    addShortcuts(actions.get());
    gtk_widget_insert_action_group(GTK_WIDGET(window_.get()), "shell", G_ACTION_GROUP(actions.get()));
    // A window that belongs to no application yet gets no Alt+Left, though the action itself is
    // still installed.
    if (GtkApplication* application = gtk_window_get_application(window_.get())) {
        const char* accels[] = {"<Alt>Left", nullptr};
        gtk_application_set_accels_for_action(application, "shell.back", accels);
    }
}

ShellContent::~ShellContent() {
    // First, so that the channel rows and the share buttons' callbacks find no content from here
    // on.
    lease_.end();
    // The widgets may outlive this content in the window: none of them reaches it again.
    signals_.clear();
    gtk_widget_insert_action_group(GTK_WIDGET(window_.get()), "shell", nullptr);
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                  GTK_STYLE_PROVIDER(backdropCss_.get()));
    // Takes the shown web view out of its box; the spare below was never put in one and only needs
    // freeing.
    destroyWebView();
    spare_.reset();
}

std::unique_ptr<ShareLogsButton> ShellContent::makeShareButton() {
    // A button may outlive this content (the error page keeps its own): it asks through the lease.
    return std::make_unique<ShareLogsButton>(
        window_.get(),
        [content = lease_.token()](ShareLogsButton::Answer answer) {
            if (ShellContent* self = content.get()) self->link_.ask(protocol::ShareLogs{}, std::move(answer));
        },
        [content = lease_.token()](const std::string& text) {
            if (ShellContent* self = content.get()) self->toast(text);
        });
}

GtkWidget* ShellContent::buildErrorView() {
    GtkWidget* page = adw_status_page_new();
    gtk_widget_add_css_class(page, "velquin-error");
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), "network-wireless-offline-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(page), "Something went wrong");
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    GtkWidget* retry = gtk_button_new();
    GtkWidget* content = adw_button_content_new();
    adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), "view-refresh-symbolic");
    adw_button_content_set_label(ADW_BUTTON_CONTENT(content), "Try Again");
    gtk_button_set_child(GTK_BUTTON(retry), content);
    gtk_widget_add_css_class(retry, "pill");
    gtk_widget_add_css_class(retry, "suggested-action");
    // Retry only sends the message. The error page stays up until a Render with another phase
    // arrives.
    signals_.emplace_back(retry, "clicked",
                          G_CALLBACK(+[](ShellContent* self) { self->link_.tell(protocol::RetryPressed{}); }),
                          this, G_CONNECT_SWAPPED);
    gtk_box_append(GTK_BOX(column), retry);
    // Kept so that render() can give it the focus when the error page appears.
    retryButton_ = GObjectRef<GtkWidget>::ref(retry);
    // Released from its unique_ptr because the page takes over ownership below. The
    // ShareLogsButton has to live on beside its widget, as it handles the clicks.
    auto* share = makeShareButton().release();
    gtk_box_append(GTK_BOX(column), share->widget());
    // The button lives as long as the page that shows it.
    g_object_set_data_full(G_OBJECT(page), "share-logs", share,
                           [](gpointer p) { delete static_cast<ShareLogsButton*>(p); });
    adw_status_page_set_child(ADW_STATUS_PAGE(page), column);
    return page;
}

void ShellContent::registerChannel(ChannelEndpoint& endpoint) {
    using namespace protocol;
    // Each row acts on this content; a call that comes once it is gone is answered as such.
    const auto row = [content = lease_.token()](auto act) {
        // Wraps an action into a handler: check the lease, act, then reply. Actions get the
        // content as an argument and capture nothing, so none can hold a stale pointer. The reply
        // is sent after the action has returned.
        return [content, act](auto message, wire::Respond<Nothing> done) {
            ShellContent* self = content.get();
            if (self == nullptr) return done.fail("The window is gone");
            act(*self, std::move(message));
            done();
        };
    };
    wire::MessageTable<ShellViewChannel> table;
    table.on<Render>(row([](ShellContent& self, Render view) { self.render(view); }));
    // The certificate goes to a static function and needs no content, yet the row still refuses
    // the call once the content is gone.
    table.on<TrustCertificate>(row([](ShellContent&, TrustCertificate trust) {
        WebView::trustCertificate(trust.host, trust.certificatePem);
    }));
    table.on<TrustExtraRoots>(row([](ShellContent&, TrustExtraRoots roots) { trustExtraRoots(roots.file); }));
    table.on<LoadPage>(row([](ShellContent& self, LoadPage page) {
        markStart("page asked for");
        // There is no web view before the first Render that enables one, or after an error has
        // removed it. The page request is then dropped and still answered as done; RunScript and
        // ReloadPage behave alike.
        if (self.webView_) self.webView_->load(page.url);
    }));
    table.on<RunScript>(row([](ShellContent& self, RunScript run) {
        if (self.webView_) self.webView_->runScript(run.script);
    }));
    table.on<ReloadPage>(row([](ShellContent& self, ReloadPage) {
        if (self.webView_) self.webView_->reload();
    }));
    std::move(table).serve(endpoint);
}

void ShellContent::createWebView() {
    // The spare serves once: moving it out leaves spare_ empty, so a view needed after an error is
    // made afresh.
    webView_ = spare_ ? std::move(spare_) : std::make_unique<WebView>(link_);
    // A new view knows nothing of the current zoom, so it is set before the view is put in the
    // window.
    webView_->setZoom(zoom_);
    gtk_box_append(GTK_BOX(webViewBox_), webView_->widget());
    // Sent for each view made, including one that replaces a view removed by an error.
    link_.tell(protocol::WebViewCreated{});
}

void ShellContent::destroyWebView() {
    // Called on each error Render and by the destructor, so having no view is a normal case.
    if (!webView_) return;
    // The widget leaves the box while the WebView that supplies it still exists.
    gtk_box_remove(GTK_BOX(webViewBox_), webView_->widget());
    webView_.reset();
}

// Screenshots for tests and the demo (development builds only): VELQUIN_SCREENSHOT_DIR gets
// splash.png, running.png and error.png as those views appear; VELQUIN_SCREENSHOT names the file
// for the running portal.
void ShellContent::screenshots(const std::string& phase, bool splash) {
#if VELQUIN_DEV_OVERRIDES
    const char* running = std::getenv("VELQUIN_SCREENSHOT");
#else
    const char* running = nullptr;
#endif
    std::string name;
    unsigned delay = 600;
    // The first match wins: an error is captured even if the splash has not been dismissed, and
    // the running phase counts only once it has. The splash is taken once per content, the other
    // two on each matching Render.
    if (phase == "error") {
        name = "error.png";
    } else if (splash && !splashShot_) {
        splashShot_ = true;
        name = "splash.png";
        delay = 400;
    } else if (!splash && phase == "running") {
        name = "running.png";
        if (running != nullptr && running[0] != '\0') saveWindowSnapshotLater(toasts_.get(), running, delay);
    }
    if (!name.empty()) saveTestScreenshotLater(toasts_.get(), name, delay);
}

// Applies a complete view state, so it can be called again with the same one. An error tears the
// web view down and returns early; the next Render that enables the view builds a new one. Outside
// the error phase an existing view stays, even when webViewEnabled is false.
void ShellContent::render(const protocol::Render& view) {
    const std::string& phase = view.phase;
    screenshots(phase, !view.splashDismissed);
    setBackdrop(view.backgroundColour);
    if (phase == "error") {
        destroyWebView();
        gtk_widget_set_visible(splash_->widget(), FALSE);
        adw_status_page_set_description(
            ADW_STATUS_PAGE(errorView_),
            view.errorMessage ? view.errorMessage->c_str() : "Please check your connection and try again.");
        gtk_widget_set_visible(errorView_, TRUE);
        // "Try Again" answers the keyboard at once.
        if (retryButton_) gtk_widget_grab_focus(retryButton_.get());
        // Lets the splash restart from its beginning if it is wanted again after the error.
        splashShown_ = false;
        return;
    }
    gtk_widget_set_visible(errorView_, FALSE);
    if (view.webViewEnabled && !webView_) createWebView();
    const bool splash = !view.splashDismissed;
    // Only on the change from hidden to shown: a Render that comes while the splash is up must not
    // restart it. The real ready state follows at the end.
    if (splash && !splashShown_) {
        splash_->setReady(false);
        splash_->restart();
    }
    splashShown_ = splash;
    // Two separate switches: the dismissed flag hides the whole widget here, while splashVisible
    // goes to the splash itself.
    gtk_widget_set_visible(splash_->widget(), splash);
    splash_->setVisible(view.splashVisible);
    splash_->setReady(view.sdkReady);
}

// The colour is packed as 0xAARRGGBB. For 0x80102030 that gives red 16, green 32, blue 48 and an
// alpha of 128/255, about 0.502. Without a colour the rule falls back to the theme's window
// background.
void ShellContent::setBackdrop(std::optional<std::uint32_t> argb) {
    std::string rule = ".velquin-backdrop { background-color: @window_bg_color; }";
    if (argb) {
        const std::uint32_t value = *argb;
        char text[160];
        std::snprintf(text, sizeof text, ".velquin-backdrop { background-color: rgba(%u,%u,%u,%.3f); }",
                      (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff,
                      ((value >> 24) & 0xff) / 255.0);
        rule = text;
    }
    // Loading a style sheet restyles the whole window: only when the colour changed.
    if (rule == backdropRule_) return;
    // Remembered as text, which covers both forms of the rule in the comparison above.
    backdropRule_ = rule;
    gtk_css_provider_load_from_data(backdropCss_.get(), rule.c_str(), -1);
}

// The overlay takes over the new toast, so nothing is released here. The timeout is in seconds.
void ShellContent::toast(const std::string& text) {
    AdwToast* toast = adw_toast_new(text.c_str());
    adw_toast_set_timeout(toast, 4);
    adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(toasts_.get()), toast);
}

}  // namespace velquin::host
