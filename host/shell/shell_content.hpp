#pragma once
#include <adwaita.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channels.hpp"
#include "core/json.hpp"
#include "core/lease.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"
#include "host/shell/shell_link.hpp"

namespace velquin::host {

class ShareLogsButton;
class SplashOverlay;
class WebView;

// The window's content for the shell: the backdrop colour, the web view, the splash over it, the
// error view, transient messages. Draws what the library renders on "shell_view" and reports the
// user's actions. Main thread only.
class ShellContent {
  public:
    // `first` is the web view made ahead (its web process already starting); made here if null.
    ShellContent(GtkWindow* window, ShellLink link, std::unique_ptr<WebView> first = nullptr);
    ~ShellContent();

    GtkWidget* widget() const { return toasts_.get(); }
    // Answers the library's "shell_view" calls on `endpoint`.
    void registerChannel(ChannelEndpoint& endpoint);

    void toast(const std::string& text);

  private:
    void render(const protocol::Render& view);
    void screenshots(const std::string& phase, bool splash);
    void createWebView();
    void destroyWebView();
    void setBackdrop(std::optional<std::uint32_t> argb);
    GtkWidget* buildErrorView();
    std::unique_ptr<ShareLogsButton> makeShareButton();
    void addBackActions();
    void addShortcuts(GSimpleActionGroup* actions);
    void setZoom(double zoom);

    // Held, not borrowed: the window may be destroyed before this content at the end.
    GObjectRef<GtkWindow> window_;
    ShellLink link_;
    // The root keeps the widgets below it (overlay, boxes, error view) alive as long as this.
    GObjectRef<GtkWidget> toasts_;
    GtkWidget* overlay_;
    GtkWidget* webViewBox_;
    GtkWidget* errorView_;
    // What the user can still press after this content is gone; disconnected when it goes.
    GObjectRef<GtkWidget> retryButton_;
    std::vector<SignalConnection> signals_;
    double zoom_ = 1.0;
    GObjectRef<GtkCssProvider> backdropCss_;
    std::string backdropRule_;
    std::unique_ptr<WebView> webView_;
    std::unique_ptr<WebView> spare_;  // made ahead, handed out by the first createWebView()
    std::unique_ptr<SplashOverlay> splash_;
    bool splashShown_ = true;
    bool splashShot_ = false;
    // Callbacks that may outlive this content (channel calls, share buttons) check it first.
    Lease<ShellContent> lease_{*this};
};

}  // namespace velquin::host
