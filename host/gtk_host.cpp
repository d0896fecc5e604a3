#include "host/gtk_host.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "core/settings.hpp"
#include "host/command_line.hpp"
#include "host/glib/glib_log.hpp"
#include "host/glib/main_loop.hpp"
#include "host/platform/desktop_notifications.hpp"
#include "host/platform/native_channels.hpp"
#include "host/platform/sandbox_buses.hpp"
#include "host/platform/save_dialog.hpp"
#include "host/platform/url_launcher.hpp"
#include "host/platform/window_state.hpp"
#include "host/webkit/shell_network_session.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

GtkHost::GtkHost()
    : endpoint_(postToMain, [this](const std::string& error) { reportPlatformError(error.c_str()); }) {}

GtkHost::~GtkHost() {
    for (guint source : terminateSources_)
        if (source != 0) g_source_remove(source);
    applicationSignals_.clear();
}

void GtkHost::reportPlatformError(const char* what) {
    if (app_) app_->reportPlatformError(what);
}

void GtkHost::onActivate(GApplication*, gpointer self) {
    try {
        static_cast<GtkHost*>(self)->activate();
    } catch (const std::exception& e) {
        static_cast<GtkHost*>(self)->reportPlatformError(e.what());
    }
}

void GtkHost::onShutdown(GApplication*, gpointer self) {
    try {
        static_cast<GtkHost*>(self)->shutdown();
    } catch (const std::exception& e) {
        static_cast<GtkHost*>(self)->reportPlatformError(e.what());
    }
}

bool GtkHost::takeInstanceLock() {
    instanceLock_ = std::make_unique<InstanceLock>([this] {
        // A start handed over without the session bus lands here as D-Bus ones do in activate().
        g_application_activate(G_APPLICATION(application_.get()));
    });
    const auto supportDir = AppPaths::fromEnvironment().supportDir;
    switch (instanceLock_->acquire(supportDir)) {
        case InstanceLock::Outcome::acquired:
            return true;
        case InstanceLock::Outcome::handedOver:
            break;
        case InstanceLock::Outcome::refused:
            std::fprintf(stderr,
                         "velquin: another instance is running with the data directory %s (lock %s) and "
                         "did not answer; not starting a second one\n",
                         supportDir.c_str(), instanceLock_->lockFile().c_str());
            exitStatus_ = 1;
            break;
    }
    standingDown_ = true;
    g_application_quit(G_APPLICATION(application_.get()));
    return false;
}

void GtkHost::activate() {
    if (standingDown_) return;
    // A second start of the application lands here in the running instance: bring it forward.
    if (window_) {
        gtk_window_present(window_.get());
        return;
    }
    // The application owns the window; this reference keeps it for the host until shutdown.
    window_ = GObjectRef<GtkWindow>::ref(
        GTK_WINDOW(adw_application_window_new(GTK_APPLICATION(application_.get()))));
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, "Velquin");
    gtk_window_set_default_size(window, 1280, 800);
    // As it was left; maximised (the screen less panels and docks) at the first start.
    restoreWindowState(window);
    inhibitor_.attach(GTK_APPLICATION(application_.get()), window);
    registerWakelockChannel(endpoint_, wakelock_);
    registerDeviceSecurityChannel(endpoint_);
    proxies_.registerChannel(endpoint_);
    registerSaveDialogChannel(endpoint_, window);
    registerUrlLauncherChannel(endpoint_, LaunchStyle::mainLoop, [this]() -> GAppLaunchContext* {
        return G_APP_LAUNCH_CONTEXT(
            gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_.get()))));
    });
    // The library knows which loopback port the portal's web data belongs to.
    setKeptLoopbackPort(App::keptLoopbackPort(AppPaths::fromEnvironment()));
    content_ = std::make_unique<ShellContent>(
        window, ShellLink([this]() -> ChannelEndpoint* { return app_ ? &app_->channels() : nullptr; }));
    content_->registerChannel(endpoint_);
    // The checkout opens over the shell, which keeps running underneath.
    payments_ = std::make_unique<PaymentViews>(window, content_->widget());
    payments_->registerChannel(endpoint_);
    // A click on a notification brings the window forward and tells the page.
    notifications_ = std::make_unique<DesktopNotifications>(
        G_APPLICATION(application_.get()), [this](protocol::NotificationClicked clicked) {
            if (window_) gtk_window_present(window_.get());
            if (app_) wire::invoke(app_->channels(), std::move(clicked), postToMain);
        });
    notifications_->registerChannel(endpoint_);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), payments_->widget());
    // The library boots while the window is shown.
    app_ = App::start(endpoint_);
    for (const auto& warning : busWarnings_) g_warning("%s", warning.c_str());
    busWarnings_.clear();
    gtk_window_present(window);
}

void GtkHost::shutdown() {
    // Quitting with the window still open (Ctrl+Q, the session ending); a closed one saved itself.
    if (window_ && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) saveWindowState(window_.get());
    app_.reset();
    payments_.reset();
    notifications_.reset();
    content_.reset();
    window_.reset();
}

gboolean GtkHost::onTerminate(gpointer self) {
    // A session ending or `kill` closes the client as the window's close button would, so that
    // the log is written.
    g_application_quit(G_APPLICATION(static_cast<GtkHost*>(self)->application_.get()));
    return G_SOURCE_CONTINUE;
}

void GtkHost::addQuitAction() {
    const auto quit = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
    // The action belongs to the application it quits: it cannot outlive it.
    g_signal_connect_swapped(quit.get(), "activate", G_CALLBACK(g_application_quit), application_.get());
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(quit.get()));
    const char* accels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(application_.get()), "app.quit", accels);
}

void GtkHost::chooseRenderer() {
    // Without a GPU (virtual displays, remote sessions, most CI machines) GTK's GL renderer runs
    // on the CPU and repaints the whole window for every frame of the splash's animation, which
    // takes the main thread from the web view while it starts. The cairo renderer repaints only
    // what changed. A renderer the user chose is kept.
    if (g_getenv("GSK_RENDERER") != nullptr) return;
    GDir* devices = g_dir_open("/dev/dri", 0, nullptr);
    bool renderNode = false;
    if (devices != nullptr) {
        while (const char* name = g_dir_read_name(devices)) renderNode |= g_str_has_prefix(name, "renderD");
        g_dir_close(devices);
    }
    if (!renderNode) g_setenv("GSK_RENDERER", "cairo", FALSE);
}

namespace {
void (*settingsConstructed)(GObject*) = nullptr;
}  // namespace

void GtkHost::skipGtkTheme() {
    // libadwaita styles everything with its own style sheet and names the empty theme as GTK's
    // once it starts; by then GTK has parsed its default theme for nothing (40-50 ms of the
    // start). Naming the empty theme while GTK builds its settings skips that. As libadwaita
    // does, a theme the user chose with GTK_THEME is left alone.
    if (g_getenv("GTK_THEME") != nullptr) return;
    auto* settingsClass = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_SETTINGS));  // kept for good
    if (settingsConstructed != nullptr) return;
    settingsConstructed = settingsClass->constructed;
    settingsClass->constructed = +[](GObject* settings) {
        settingsConstructed(settings);
        g_object_set(settings, "gtk-theme-name", "Adwaita-empty", nullptr);
    };
}

int GtkHost::run(int argc, char** argv) {
    g_log_set_writer_func(
        +[](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
            return writeGlibEntry(level, fields, count);
        },
        nullptr, nullptr);
    chooseRenderer();
    skipGtkTheme();
    application_ = GObjectRef<AdwApplication>::adopt(
        adw_application_new(std::string(build::appId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    AdwApplication* application = application_.get();
    addCommandLineOptions(G_APPLICATION(application));
    // Only the instance that shows the window takes over SIGTERM and SIGINT: --version,
    // --headless and a second start handing over to the first keep the default actions.
    applicationSignals_.emplace_back(
        application, "startup", G_CALLBACK(+[](GtkHost* self) {
            // Without a session bus every start gets here: the lock keeps the rule then.
            if (!self->takeInstanceLock()) return;
            // Before the first web view, whose sandbox would end the process on a stale bus.
            self->busWarnings_ = dropUnbindableBuses(
                g_application_get_dbus_connection(G_APPLICATION(self->application_.get())));
            self->terminateSources_[0] = g_unix_signal_add(SIGTERM, &GtkHost::onTerminate, self);
            self->terminateSources_[1] = g_unix_signal_add(SIGINT, &GtkHost::onTerminate, self);
            self->addQuitAction();
        }),
        this, G_CONNECT_SWAPPED);
    applicationSignals_.emplace_back(application, "activate", G_CALLBACK(&GtkHost::onActivate), this);
    applicationSignals_.emplace_back(application, "shutdown", G_CALLBACK(&GtkHost::onShutdown), this);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    return exitStatus_ != 0 ? exitStatus_ : status;
}

}  // namespace velquin::host
