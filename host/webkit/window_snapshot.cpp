/*
 * Renders a widget's whole window into a texture with the window's own GSK renderer and writes it
 * as a PNG. The delayed form puts the same call in a GLib timeout that holds the widget only
 * weakly and tries again after a failed save; the test form adds a directory to the name and does
 * nothing without one. Separately, a small script run in a web page reports when the page has
 * drawn, so that a caller can wait until there is something to see.
 */
#include "host/webkit/window_snapshot.hpp"

#include <cstdlib>
#include <memory>

#include "host/glib/gobject_ref.hpp"

namespace velquin::host {

bool saveWindowSnapshot(GtkWidget* widget, const std::string& path) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) return false;
    GtkWidget* window = GTK_WIDGET(native);
    const int width = gtk_widget_get_width(window), height = gtk_widget_get_height(window);
    if (width <= 0 || height <= 0) return false;
    const auto paintable = GObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(window));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
    // Frees the snapshot too. The node is null when nothing was drawn; otherwise the reference is
    // ours and is dropped below.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node != nullptr) {
        const graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        const auto texture = GObjectRef<GdkTexture>::adopt(
            gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds));
        saved = texture && gdk_texture_save_to_png(texture.get(), path.c_str());
        gsk_render_node_unref(node);
    }
    return saved;
}

void saveWindowSnapshotLater(GtkWidget* widget, const std::string& path, unsigned delayMs) {
    struct Pending {
        GWeakRef widget;
        std::string path;
        int attemptsLeft = 10;  // a window not yet shown cannot be rendered: try again shortly
    };
    auto* pending = new Pending{{}, path};
    // GLib keeps the address of an initialised GWeakRef, so the struct is already at its final
    // place on the heap here.
    g_weak_ref_init(&pending->widget, widget);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, delayMs,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            // The weak reference yields a strong one, which keeps the widget alive while it is
            // rendered.
            const auto target =
                GObjectRef<GtkWidget>::adopt(static_cast<GtkWidget*>(g_weak_ref_get(&p->widget)));
            if (!target) return G_SOURCE_REMOVE;
            const bool saved = saveWindowSnapshot(target.get(), p->path);
            // The counter drops only after a failed save, so the tenth failure ends the timer:
            // with a delay of 200 ms, about two seconds after the call.
            return saved || --p->attemptsLeft <= 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        pending,
        [](gpointer data) {
            // Runs when the source is removed, whichever return above ended it, so Pending is
            // freed in one place.
            auto* p = static_cast<Pending*>(data);
            g_weak_ref_clear(&p->widget);
            delete p;
        });
}

const char* testScreenshotDir() {
#if VELQUIN_DEV_OVERRIDES
    const char* dir = std::getenv("VELQUIN_SCREENSHOT_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
#else
    return nullptr;
#endif
}

void saveTestScreenshotLater(GtkWidget* widget, const std::string& name, unsigned delayMs) {
    const char* dir = testScreenshotDir();
    if (dir == nullptr) return;
    g_mkdir_with_parents(dir, 0700);
    saveWindowSnapshotLater(widget, std::string(dir) + "/" + name, delayMs);
}

void whenPagePainted(WebKitWebView* web, std::function<void()> painted) {
    using Painted = std::function<void()>;
    // The second frame callback can only run after the first frame's turn is over. The 5000 ms
    // timer resolves to false, so the promise settles even when no frame comes.
    webkit_web_view_call_async_javascript_function(
        web,
        "const painted = new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));"
        "return Promise.race([painted, new Promise(r => setTimeout(() => r(false), 5000))]);",
        -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Owns the heap copy from the first line on, so the early return frees it as well.
            const std::unique_ptr<Painted> next(static_cast<Painted*>(data));
            const auto value =
                GObjectRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr));
            if (!value) return;
            const bool drawn = jsc_value_to_boolean(value.get());
            if (drawn && *next) (*next)();
        },
        new Painted(std::move(painted)));
}

}  // namespace velquin::host
