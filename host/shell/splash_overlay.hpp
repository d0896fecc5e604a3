#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "host/glib/gobject_ref.hpp"

namespace velquin::host {

class ShareLogsButton;

// The animated cover over the web view until the page is ready: the logo, a progress bar that
// eases towards the end over 25 s, rotating status messages, the share button after 10 s, and an
// exit in which the logo turns into a check mark and the overlay fades. Driven by the frame clock.
// Main thread.
class SplashOverlay {
  public:
    SplashOverlay(GdkTexture* logo, std::unique_ptr<ShareLogsButton> share, std::function<void()> onDone);
    ~SplashOverlay();
    SplashOverlay(const SplashOverlay&) = delete;
    SplashOverlay& operator=(const SplashOverlay&) = delete;

    GtkWidget* widget() const { return root_.get(); }
    // Starts again from the beginning (the shell brought the splash back).
    void restart();
    void setReady(bool ready);
    // The start-up allows the logo before the minimum time.
    void setVisible(bool visible) { visible_ = visible; }

  private:
    static gboolean onTick(GtkWidget*, GdkFrameClock* clock, gpointer self);
    static void drawLogo(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
    static void drawBar(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
    void finish();
    double seconds() const;

    GObjectRef<GtkWidget> root_;
    GtkWidget* logoArea_;
    GtkWidget* barArea_;
    GtkWidget* message_;
    std::unique_ptr<ShareLogsButton> share_;
    cairo_surface_t* logo_ = nullptr;
    std::function<void()> onDone_;
    guint tick_ = 0;
    gint64 startedAt_ = 0;  // frame time, µs; 0 until the first frame
    gint64 now_ = 0;
    bool ready_ = false;
    bool visible_ = false;
    gint64 logoDueAt_ = 0;
    int barPixels_ = -1;     // the bar's width when last drawn
    gint64 barDrawnAt_ = 0;  // when the logo began to fade in; 0 while it is not due
    bool finishing_ = false;
    bool done_ = false;
    gint64 finishAt_ = 0;
    double startValue_ = 0;
    bool logoShownAtFinish_ = false;
    int messageIndex_ = 0;
};

}  // namespace velquin::host
