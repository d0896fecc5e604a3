/*
 * Builds the page around a payment's web view: a header with the way out, a thin progress strip,
 * and the web view under two opaque covers, one for loading and one for a failed load. Two
 * separate inputs change it afterwards. Reports passed to render() choose the cover and the
 * strip's length, while the web view's own "load-changed" signal sets the host and lock in the
 * header. Button clicks go back out through the functions in actions_.
 */
#include "host/payment/payment_page.hpp"

#include "host/glib/glib_ptr.hpp"
#include "host/webkit/web_view_policy.hpp"

namespace velquin::host {

namespace {

// Drawn at a whole pixel: GTK lays out in whole pixels, so the 2.5 px strip is 3 px here.
constexpr int stripHeight = 3;

// The provider applies to the whole display, so it is added once for the process and not once for
// each page. The display keeps its own reference, so the local one may end here.
void addStyle() {
    static bool added = false;
    if (added) return;
    added = true;
    const auto css = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(),
                                    ".payment-page, .payment-cover { background: white; color: #1d1d1f; }"
                                    ".payment-error-title { font-weight: bold; font-size: 1.2em; }"
                                    ".payment-error-icon { color: @error_color; }"
                                    ".payment-fine { font-size: 0.85em; opacity: 0.7; }"
                                    ".payment-host { font-size: 0.8em; opacity: 0.75; }"
                                    ".payment-host.insecure { color: @error_color; opacity: 1; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The button keeps the pointer and not a copy of the function: each click runs what is stored
// there at that moment, and an empty function does nothing.
GtkWidget* iconButton(const char* icon, const char* tooltip, std::function<void()>* action) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    // An icon alone names nothing: the screen reader says what the tooltip shows.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip, -1);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         auto* run = static_cast<std::function<void()>*>(data);
                         if (*run) (*run)();
                     }),
                     action);
    return button;
}

GtkWidget* centredColumn() {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    return column;
}

}  // namespace

PaymentPage::PaymentPage(GtkWidget* webView, const std::string& title, const std::string& loadingMessage,
                         PaymentPageActions actions)
    : actions_(std::move(actions)) {
    addStyle();
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    root_ = GObjectRef<GtkWidget>::ref(page);
    gtk_widget_add_css_class(page, "payment-page");
    gtk_widget_set_hexpand(page, TRUE);
    gtk_widget_set_vexpand(page, TRUE);
    gtk_box_append(GTK_BOX(page), buildHeader(title));
    // Connected after buildHeader(), which creates the host_ and lock_ widgets that the handler
    // writes to.
    committed_ = SignalConnection(webView, "load-changed", G_CALLBACK(&PaymentPage::onLoadChanged), this);

    progress_ = gtk_drawing_area_new();
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(progress_), stripHeight);
    // The draw function gets this page as its data, so the destructor takes it off again.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(progress_), &PaymentPage::drawProgress, this, nullptr);
    gtk_box_append(GTK_BOX(page), progress_);

    GtkWidget* body = gtk_overlay_new();
    gtk_widget_set_vexpand(body, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(body), webView);
    loading_ = buildLoadingOverlay(loadingMessage);
    error_ = buildErrorView();
    // Later overlays are drawn above earlier ones: the web view lies at the bottom, then the
    // loading cover, then the error view.
    gtk_overlay_add_overlay(GTK_OVERLAY(body), loading_);
    gtk_overlay_add_overlay(GTK_OVERLAY(body), error_);
    gtk_box_append(GTK_BOX(page), body);
    // GTK 4 widgets start out visible, so without this first call both covers would stay on until
    // the first report.
    render({});
}

PaymentPage::~PaymentPage() {
    // The widgets may outlive this page for a moment in their parent: nothing reaches it again.
    actions_ = {};
    committed_.disconnect();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(progress_), nullptr, nullptr, nullptr);
}

GtkWidget* PaymentPage::buildHeader(const std::string& title) {
    GtkWidget* header = adw_header_bar_new();
    // The window's own buttons are hidden on both sides. Back and Cancel payment both run
    // actions_.leave, so either way out goes through the same function.
    adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), FALSE);
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
    adw_header_bar_pack_start(ADW_HEADER_BAR(header),
                              iconButton("go-previous-symbolic", "Back", &actions_.leave));
    adw_header_bar_pack_end(ADW_HEADER_BAR(header),
                            iconButton("window-close-symbolic", "Cancel payment", &actions_.leave));
    GtkWidget* titleBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Kept in a field, because each committed page with a host sets its icon and spoken label
    // anew.
    lock_ = gtk_image_new_from_icon_name("changes-prevent-symbolic");
    gtk_box_append(GTK_BOX(titleBox), lock_);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(lines, GTK_ALIGN_CENTER);
    GtkWidget* label = gtk_label_new(title.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_add_css_class(label, "title");
    gtk_box_append(GTK_BOX(lines), label);
    host_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(host_), PANGO_ELLIPSIZE_START);  // the end of a host names it
    gtk_label_set_single_line_mode(GTK_LABEL(host_), TRUE);
    gtk_widget_add_css_class(host_, "payment-host");
    // Hidden until a page with a host is committed, so that no empty line shows under the title.
    gtk_widget_set_visible(host_, FALSE);
    gtk_box_append(GTK_BOX(lines), host_);
    gtk_box_append(GTK_BOX(titleBox), lines);
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), titleBox);
    return header;
}

GtkWidget* PaymentPage::buildLoadingOverlay(const std::string& message) {
    GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(cover, "payment-cover");
    GtkWidget* column = centredColumn();
    // The column has to take the cover's full height for its centre alignment to work; without the
    // expansion it would sit at the top.
    gtk_widget_set_vexpand(column, TRUE);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_widget_set_size_request(spinner, 32, 32);
    // A spinner has no text of its own, so a screen reader is given the loading message.
    gtk_accessible_update_property(GTK_ACCESSIBLE(spinner), GTK_ACCESSIBLE_PROPERTY_LABEL, message.c_str(),
                                   -1);
    gtk_box_append(GTK_BOX(column), spinner);
    gtk_box_append(GTK_BOX(column), gtk_label_new(message.c_str()));
    GtkWidget* secured = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(secured, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(secured, "payment-fine");
    GtkWidget* lock = gtk_image_new_from_icon_name("changes-prevent-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(lock), 12);
    gtk_box_append(GTK_BOX(secured), lock);
    gtk_box_append(GTK_BOX(secured), gtk_label_new("Secured · please don’t press back"));
    gtk_box_append(GTK_BOX(column), secured);
    gtk_box_append(GTK_BOX(cover), column);
    return cover;
}

GtkWidget* PaymentPage::buildErrorView() {
    GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(cover, "payment-cover");
    GtkWidget* column = centredColumn();
    gtk_widget_set_vexpand(column, TRUE);
    // Asks for at least 360 px of width and leaves the height (-1) to the content.
    gtk_widget_set_size_request(column, 360, -1);
    GtkWidget* icon = gtk_image_new_from_icon_name("network-wireless-offline-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
    gtk_widget_add_css_class(icon, "payment-error-icon");
    gtk_box_append(GTK_BOX(column), icon);
    GtkWidget* title = gtk_label_new("Couldn’t load the payment page");
    gtk_widget_add_css_class(title, "payment-error-title");
    gtk_box_append(GTK_BOX(column), title);
    GtkWidget* body =
        gtk_label_new("Please check your internet connection and try again. No payment has been made yet.");
    gtk_label_set_wrap(GTK_LABEL(body), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(body), 40);
    gtk_label_set_justify(GTK_LABEL(body), GTK_JUSTIFY_CENTER);
    gtk_box_append(GTK_BOX(column), body);
    GtkWidget* button = gtk_button_new();
    GtkWidget* content = adw_button_content_new();
    adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), "view-refresh-symbolic");
    adw_button_content_set_label(ADW_BUTTON_CONTENT(content), "Try again");
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(button, "pill");
    gtk_widget_add_css_class(button, "suggested-action");
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         auto* run = static_cast<std::function<void()>*>(data);
                         if (*run) (*run)();
                     }),
                     &actions_.retry);
    gtk_box_append(GTK_BOX(column), button);
    gtk_box_append(GTK_BOX(cover), column);
    // Kept so that render() can give it the keyboard focus.
    retry_ = button;
    return cover;
}

// Shows one cover at most, and an error wins: with loadError set the error view shows whatever
// `loaded` says, otherwise the loading cover stays until `loaded` is true, and then the web view
// is uncovered.
void PaymentPage::render(const protocol::RenderPaymentView& state) {
    // The way on is "Try again": it takes the keyboard when the error shows.
    if (state.loadError && !gtk_widget_get_visible(error_)) {
        // Made visible before the focus is asked for, since a hidden widget cannot take it. The
        // check above limits this to the change into the error state, so repeated error reports do
        // not pull the focus back.
        gtk_widget_set_visible(error_, TRUE);
        gtk_widget_grab_focus(retry_);
    }
    gtk_widget_set_visible(error_, state.loadError);
    gtk_widget_set_visible(loading_, !state.loadError && !state.loaded);
    // Only values strictly between 0 and 1 are drawn. 0.4 is kept, while 0.0, 1.0 and anything
    // outside become 0.0, which empties the strip when the load is complete.
    shownProgress_ = state.progress > 0.0 && state.progress < 1.0 ? state.progress : 0.0;
    gtk_widget_queue_draw(progress_);
}

void PaymentPage::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // From the commit on, the view's address is that of the page being shown; before it, redirects
    // may still change where the load ends up.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<PaymentPage*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // A missing address is parsed as an empty string, which fails and gives null. That case and an
    // address without a host, such as about:blank, both end in the hidden host line below.
    const GlibPtr<GUri, g_uri_unref> parsed(
        g_uri_parse(uri != nullptr ? uri : "", G_URI_FLAGS_NONE, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    if (host == nullptr || host[0] == '\0') {
        gtk_widget_set_visible(self->host_, FALSE);
        return;
    }
    std::string shown = host;
    if (g_uri_get_port(parsed.get()) > 0) shown += ":" + std::to_string(g_uri_get_port(parsed.get()));
    // This one result decides the text, the colour class, the icon and the spoken label, so the
    // four agree. Both outcomes are written each time, because the previous page may have had the
    // other one.
    const bool trusted = pageCertificateTrusted(view);
    if (!trusted) shown += " · Not secure";
    gtk_label_set_text(GTK_LABEL(self->host_), shown.c_str());
    gtk_widget_set_visible(self->host_, TRUE);
    if (trusted)
        gtk_widget_remove_css_class(self->host_, "insecure");
    else
        gtk_widget_add_css_class(self->host_, "insecure");
    gtk_image_set_from_icon_name(GTK_IMAGE(self->lock_),
                                 trusted ? "changes-prevent-symbolic" : "dialog-warning-symbolic");
    // The icon tells its state by picture alone, so it is also put into words, as in "Secure
    // connection to pay.example:8443".
    const std::string spoken = (trusted ? "Secure connection to " : "Connection not secure: ") + shown;
    gtk_accessible_update_property(GTK_ACCESSIBLE(self->lock_), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(),
                                   -1);
}

// Fills the strip from the left in proportion to the progress: 0.4 of a 1000 px width is 400 px.
// At 0.0 nothing is painted, but the area keeps its height, so the page below does not shift.
void PaymentPage::drawProgress(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self) {
    const double progress = static_cast<PaymentPage*>(self)->shownProgress_;
    if (progress <= 0.0) return;
    cairo_set_source_rgb(cr, 0.21, 0.52, 0.89);
    cairo_rectangle(cr, 0, 0, width * progress, height);
    cairo_fill(cr);
}

}  // namespace velquin::host
