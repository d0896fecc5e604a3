#pragma once
#include <adwaita.h>

#include <memory>
#include <string>
#include <vector>

#include "core/channels.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"
#include "host/payment/payment_views.hpp"
#include "host/platform/desktop_notifications.hpp"
#include "host/platform/gtk_inhibitor.hpp"
#include "host/platform/media_player.hpp"
#include "host/platform/proxy_resolver.hpp"
#include "host/platform/single_instance.hpp"
#include "host/platform/wakelock.hpp"
#include "host/shell/shell_content.hpp"
#include "runtime/app.hpp"

namespace velquin::host {

// The desktop host: one client per session and never two per data directory (SingleInstance
// says how), one main window filling the work area, the native channels, the links it is opened
// with, and the library started on activation.
// Main thread.
class GtkHost {
  public:
    GtkHost();
    ~GtkHost();
    int run(int argc, char** argv);

  private:
    static void onActivate(GApplication* application, gpointer self);
    static int onCommandLine(GApplication* application, GApplicationCommandLine* line, gpointer self);
    int commandLine(GApplicationCommandLine* line);
    static void onOpen(GApplication* application, GFile** files, int count, const char* hint, gpointer self);
    static void onShutdown(GApplication* application, gpointer self);
    static gboolean onTerminate(gpointer self);
    void addQuitAction();
    static void chooseRenderer();
    static void skipGtkTheme();
    // False when another instance takes this start or refuses it: this start then ends.
    bool takeInstanceLock();
    void activate();
    ShellLink shellLink();
    void startWebProcess();
    static void markFirstFrame(GtkWindow* window);
    // A start handed over: the window forward, with the launcher's token when there is one.
    void present(const std::string& activationToken);
    void openLinks(const std::vector<std::string>& links);
    void shutdown();
    void reportPlatformError(const char* what);

    GObjectRef<GtkApplication> application_;
    // The portal's first web view, made as soon as this start is the instance that shows the
    // window (its web process starts while libadwaita does); the shell's content takes it.
    std::unique_ptr<WebView> firstView_;
    std::vector<SignalConnection> applicationSignals_;
    std::unique_ptr<SingleInstance> instance_;
    // What this start was given: the launcher's activation token and links into the portal.
    std::string activationToken_;
    std::vector<std::string> startLinks_;
    bool standingDown_ = false;  // handed over to, or refused by, the instance that runs
    int exitStatus_ = 0;
    std::vector<std::string> busWarnings_;  // buses turned off at start, logged once the log runs
    GObjectRef<GtkWindow> window_;
    // The termination signals' sources point to this host: removed with it.
    guint terminateSources_[2] = {0, 0};
    ChannelEndpoint endpoint_;
    GtkInhibitor inhibitor_;
    Wakelock wakelock_{inhibitor_};
    std::unique_ptr<ShellContent> content_;
    std::unique_ptr<PaymentViews> payments_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<MediaPlayer> mediaPlayer_;
    ProxyResolver proxies_{ProxyResolver::Context::main};
    std::unique_ptr<App> app_;
};

}  // namespace velquin::host
