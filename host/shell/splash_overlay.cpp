/*
 * Runs the splash as a small state machine of waiting, finishing and done, with the frame clock as
 * its only source of time. Each tick stores the frame time in now_, and the draw functions compute
 * what they paint from that and the recorded start times, where 0 means not set yet. A page that
 * is ready moves the splash into its exit through finish(); the tick that completes the exit stops
 * the ticking and calls onDone_. restart() leads back to waiting from any state and keeps the
 * ready and visible flags.
 */
#include "host/shell/splash_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/shell/share_logs_button.hpp"
#include "host/shell/splash_curves.hpp"

namespace velquin::host {

namespace {

// Shown in this order, then from the start again. The count of four is repeated in the
// constructor's loop and in onTick(), so a new message means changing those too.
constexpr const char* messages[] = {"Preparing things…", "Setting things up…", "Loading resources…",
                                    "Almost there…"};
// How long the logo is held back unless setVisible(true) allows it sooner; it does not delay the
// exit.
constexpr double minimumSeconds = 2.5;
constexpr double messageSeconds = 3.0;
constexpr double shareSeconds = 10.0;
// Shared by the logo's fade-in and the cross-fade between messages.
constexpr double fadeSeconds = 0.35;

// Only lays down the path; the caller fills or strokes it. Cairo joins the four corner arcs with
// straight edges, and the new sub-path keeps a line from being drawn from an earlier point.
void roundedSquare(cairo_t* cr, double x, double y, double size, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + size - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + size - radius, y + size - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + size - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// `share` must not be null, as its widget goes into the column. `logo` may be: the white plate is
// then drawn empty.
SplashOverlay::SplashOverlay(GdkTexture* logo, std::unique_ptr<ShareLogsButton> share,
                             std::function<void()> onDone)
    : share_(std::move(share)), onDone_(std::move(onDone)) {
    // The logo's pixels are copied out once, in the form cairo paints.
    if (logo != nullptr) {
        const int w = gdk_texture_get_width(logo), h = gdk_texture_get_height(logo);
        logo_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        // Cairo must be told before and after its pixels are written directly, or it may paint
        // from stale data.
        cairo_surface_flush(logo_);
        gdk_texture_download(logo, cairo_image_surface_get_data(logo_),
                             static_cast<gsize>(cairo_image_surface_get_stride(logo_)));
        cairo_surface_mark_dirty(logo_);
    }
    root_ = GObjectRef<GtkWidget>::adopt(gtk_box_new(GTK_ORIENTATION_VERTICAL, 18));
    GtkWidget* root = root_.get();
    gtk_widget_add_css_class(root, "velquin-splash");
    gtk_widget_set_halign(root, GTK_ALIGN_FILL);
    gtk_widget_set_valign(root, GTK_ALIGN_FILL);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(column, TRUE);
    // The logo is decoration; the bar is what a screen reader announces: "Loading", with the
    // message shown under it as its description.
    logoArea_ = GTK_WIDGET(
        g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
    gtk_widget_set_size_request(logoArea_, 140, 140);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(logoArea_), &SplashOverlay::drawLogo, this, nullptr);
    barArea_ = GTK_WIDGET(
        g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_PROGRESS_BAR, nullptr));
    gtk_accessible_update_property(GTK_ACCESSIBLE(barArea_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Loading",
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, messages[0], -1);
    gtk_widget_set_size_request(barArea_, 220, 6);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(barArea_), &SplashOverlay::drawBar, this, nullptr);
    // One label per message; the stack cross-fades from one to the next.
    message_ = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(message_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
    gtk_stack_set_transition_duration(GTK_STACK(message_), static_cast<guint>(fadeSeconds * 1000));
    // The index as text is the child's name, by which restart() and onTick() select it.
    for (int i = 0; i < 4; ++i) {
        GtkWidget* label = gtk_label_new(messages[i]);
        gtk_widget_add_css_class(label, "dim-label");
        gtk_stack_add_named(GTK_STACK(message_), label, std::to_string(i).c_str());
    }
    gtk_box_append(GTK_BOX(column), logoArea_);
    gtk_box_append(GTK_BOX(column), barArea_);
    gtk_box_append(GTK_BOX(column), message_);
    gtk_box_append(GTK_BOX(column), share_->widget());
    gtk_box_append(GTK_BOX(root), column);
    // Sets the starting state and installs the tick, so the first showing and a later one take the
    // same path.
    restart();
}

SplashOverlay::~SplashOverlay() {
    // The widgets stay in the window's overlay for a while: they must not draw with this again.
    if (tick_ != 0) gtk_widget_remove_tick_callback(root_.get(), tick_);
    // Both areas still exist here: root_ holds them and is released only after this body.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(logoArea_), nullptr, nullptr, nullptr);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(barArea_), nullptr, nullptr, nullptr);
    if (logo_ != nullptr) cairo_surface_destroy(logo_);
}

// Time is zeroed, not read: the next frame sets startedAt_, so the wait counts from the first
// frame drawn. A barPixels_ of -1 matches no real width, which forces the bar to be redrawn.
void SplashOverlay::restart() {
    startedAt_ = 0;
    now_ = 0;
    finishing_ = false;
    done_ = false;
    messageIndex_ = 0;
    logoDueAt_ = 0;
    barPixels_ = -1;
    barDrawnAt_ = 0;
    gtk_widget_queue_draw(logoArea_);
    // No transition, so the old message does not fade out over the new start.
    gtk_stack_set_visible_child_full(GTK_STACK(message_), "0", GTK_STACK_TRANSITION_TYPE_NONE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(barArea_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, messages[0],
                                   -1);
    gtk_widget_set_opacity(root_.get(), 1);
    gtk_widget_set_visible(share_->widget(), FALSE);
    // A tick still running is reused; a second one would do each frame's work twice.
    if (tick_ == 0) tick_ = gtk_widget_add_tick_callback(root_.get(), &SplashOverlay::onTick, this, nullptr);
    // With the page still ready, the exit starts at once, with an empty bar and no logo.
    if (ready_) finish();
}

// Repeated calls do not restart an exit under way, and setReady(false) does not stop one; only
// restart() does.
void SplashOverlay::setReady(bool ready) {
    ready_ = ready;
    if (ready_ && !finishing_ && !done_) finish();
}

double SplashOverlay::seconds() const {
    return startedAt_ == 0 ? 0 : static_cast<double>(now_ - startedAt_) / 1e6;
}

// Freezes what the exit starts from, so the bar does not jump. After 5 s of waiting it stands at 1
// - exp(-0.6), about 0.45, and the exit carries it from there to 1.
void SplashOverlay::finish() {
    startValue_ = SplashCurves::waitingBar(seconds() / SplashCurves::progressSeconds);
    logoShownAtFinish_ = logoDueAt_ != 0;
    finishing_ = true;
    finishAt_ = 0;  // set by the next frame
}

gboolean SplashOverlay::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<SplashOverlay*>(data);
    self->now_ = gdk_frame_clock_get_frame_time(clock);
    if (self->startedAt_ == 0) self->startedAt_ = self->now_;
    const double t = self->seconds();
    // Set once and then left alone, since the logo's fade-in is measured from it.
    if (!self->finishing_ && self->logoDueAt_ == 0 && (t >= minimumSeconds || self->visible_))
        self->logoDueAt_ = self->now_;
    if (self->finishing_) {
        // The exit counts from its first frame, so a delay between finish() and that frame skips
        // none of the animation.
        if (self->finishAt_ == 0) self->finishAt_ = self->now_;
        const double exit =
            static_cast<double>(self->now_ - self->finishAt_) / 1e6 / SplashCurves::exitSeconds;
        gtk_widget_set_opacity(self->root_.get(), SplashCurves::opacity(exit));
        if (exit >= 1 && !self->done_) {
            self->done_ = true;
            // Cleared before onDone_ runs: the destructor then does not remove a callback that is
            // already ending, and a restart() from there installs a new one.
            self->tick_ = 0;
            gtk_widget_queue_draw(self->logoArea_);
            if (self->onDone_) self->onDone_();  // may destroy the overlay: nothing after this
            return G_SOURCE_REMOVE;
        }
        gtk_widget_queue_draw(self->logoArea_);
        gtk_widget_queue_draw(self->barArea_);
        return G_SOURCE_CONTINUE;
    }
    // While waiting, only what visibly changes is drawn again: the window is otherwise still, and
    // redrawing all of it every frame would take the main thread from the web view as it starts.
    const int index = static_cast<int>(t / messageSeconds) % 4;
    // At 7 s, 7 / 3 gives index 2; at 12 s the index wraps to 0. Acting only on a change keeps the
    // cross-fade and the screen reader's description from being set every frame.
    if (index != self->messageIndex_) {
        self->messageIndex_ = index;
        gtk_stack_set_visible_child_name(GTK_STACK(self->message_), std::to_string(index).c_str());
        gtk_accessible_update_property(GTK_ACCESSIBLE(self->barArea_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       messages[index], -1);
    }
    // Not reached during the exit, so the button then stays as it was.
    gtk_widget_set_visible(self->share_->widget(), t >= shareSeconds);
    // The extra 0.05 s leaves room for a last frame at full opacity after the 0.35 s fade.
    const bool logoFading = self->logoDueAt_ != 0 &&
                            static_cast<double>(self->now_ - self->logoDueAt_) / 1e6 <= fadeSeconds + 0.05;
    if (logoFading) gtk_widget_queue_draw(self->logoArea_);
    const int barPixels = static_cast<int>(SplashCurves::waitingBar(t / SplashCurves::progressSeconds) *
                                           gtk_widget_get_width(self->barArea_));
    // The bar creeps: a dozen steps a second look the same and cost a fifth of the frames.
    if (barPixels != self->barPixels_ && self->now_ - self->barDrawnAt_ >= 80'000) {
        self->barPixels_ = barPixels;
        self->barDrawnAt_ = self->now_;
        gtk_widget_queue_draw(self->barArea_);
    }
    return G_SOURCE_CONTINUE;
}

// Paints nothing until the logo is due. In the exit it turns half round, showing the plate for the
// first quarter turn and the check mark after it.
void SplashOverlay::drawLogo(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* self = static_cast<SplashOverlay*>(data);
    double opacity =
        self->logoDueAt_ == 0
            ? 0.0
            : std::clamp(static_cast<double>(self->now_ - self->logoDueAt_) / 1e6 / fadeSeconds, 0.0, 1.0);
    double angle = 0;
    if (self->finishing_) {
        // A logo that never became due stays hidden, and so does its check mark. The fade at the
        // end is the root widget's opacity, not this one.
        opacity = self->logoShownAtFinish_ ? 1.0 : 0.0;
        const double exit = self->finishAt_ == 0 ? 0
                                                 : static_cast<double>(self->now_ - self->finishAt_) / 1e6 /
                                                       SplashCurves::exitSeconds;
        angle = M_PI * SplashCurves::turn(exit);
    }
    if (opacity <= 0) return;
    const double size = 120;
    cairo_translate(cr, width / 2.0, height / 2.0);
    // Turning about the vertical axis: the width shrinks with the cosine.
    cairo_scale(cr, std::max(std::abs(std::cos(angle)), 0.02), 1);
    // Drawn as a group so that the opacity applies once to the finished picture; otherwise
    // overlapping shapes would show through each other during the fade.
    cairo_push_group(cr);
    if (angle > M_PI / 2) {
        cairo_arc(cr, 0, 0, size / 2, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.18, 0.65, 0.35);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, -24, 2);
        cairo_line_to(cr, -7, 19);
        cairo_line_to(cr, 26, -16);
        cairo_stroke(cr);
    } else {
        roundedSquare(cr, -size / 2, -size / 2, size, 24);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (self->logo_ != nullptr) {
            const int w = cairo_image_surface_get_width(self->logo_),
                      h = cairo_image_surface_get_height(self->logo_);
            // Fits the logo inside a 12-unit margin, keeping its proportions: 512 by 256 gives
            // min(0.1875, 0.375), so it is drawn 96 by 48.
            const double fit = std::min((size - 24) / w, (size - 24) / h);
            cairo_save(cr);
            cairo_scale(cr, fit, fit);
            // The offset is in the logo's own pixels, as the scale is already set, and puts its
            // centre on the origin.
            cairo_set_source_surface(cr, self->logo_, -w / 2.0, -h / 2.0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
}

// Recomputes the value from the last tick's time, so a redraw for another reason, such as a
// resize, is right too.
void SplashOverlay::drawBar(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* self = static_cast<SplashOverlay*>(data);
    double value = SplashCurves::waitingBar(self->seconds() / SplashCurves::progressSeconds);
    if (self->finishing_) {
        const double exit = self->finishAt_ == 0 ? 0
                                                 : static_cast<double>(self->now_ - self->finishAt_) / 1e6 /
                                                       SplashCurves::exitSeconds;
        // Full after the first 55 % of the 1.1 s exit, about 0.6 s, just before the overlay begins
        // to fade.
        value = SplashCurves::exitBar(self->startValue_, exit);
    }
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.25);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, width * std::clamp(value, 0.0, 1.0), height);
    cairo_set_source_rgb(cr, 0.21, 0.52, 0.89);
    cairo_fill(cr);
}

}  // namespace velquin::host
