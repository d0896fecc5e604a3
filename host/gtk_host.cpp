#include "host/gtk_host.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "core/settings.hpp"
#include "host/command_line.hpp"
#include "host/glib/glib_log.hpp"
#include "host/glib/glib_ptr.hpp"
#include "host/glib/main_loop.hpp"
#include "host/glib/start_timeline.hpp"
#include "host/platform/desktop_notifications.hpp"
#include "host/platform/media_player.hpp"
#include "host/platform/native_channels.hpp"
#include "host/platform/sandbox_buses.hpp"
#include "host/platform/save_dialog.hpp"
#include "host/platform/url_launcher.hpp"
#include "host/platform/window_state.hpp"
#include "host/shell/web_view.hpp"
#include "host/webkit/shell_network_session.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {
// The client's name where the desktop shows it: the window and the media controls.
constexpr const char* clientName = "Velquin";
// Tells the first frame's one-shot handler apart from anything else on the frame clock.
char firstFrameTag;
}  // namespace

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

namespace {

// The launcher's token as GTK keeps it: GTK 4 takes DESKTOP_STARTUP_ID out of the environment
// when it loads (later versions the activation token too) and gives it to the display it opens.
std::string displayStartupId() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    // Deprecated since GTK 4.10 for setting it, with no other way to read it; still there in 4.18.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const char* id = gdk_display_get_startup_notification_id(display);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return id != nullptr ? id : "";
}

}  // namespace

bool GtkHost::takeInstanceLock() {
    if (activationToken_.empty()) activationToken_ = displayStartupId();
    const auto dataDir = AppPaths::fromEnvironment().supportDir;
    instance_ = std::make_unique<SingleInstance>(dataDir, [this](Handover handover) {
        present(handover.activationToken);
        openLinks(handover.links);
    });
    // With a session bus, GApplication has made this the session's instance already.
    const bool noBus = g_application_get_dbus_connection(G_APPLICATION(application_.get())) == nullptr;
    const auto outcome = instance_->acquire(Handover{{}, activationToken_, startLinks_}, noBus);
    // The instance logs them once its log is open (activate()); a start that ends says them here.
    if (outcome != SingleInstance::Outcome::running)
        for (const auto& warning : instance_->warnings())
            std::fprintf(stderr, "velquin: %s\n", warning.c_str());
    switch (outcome) {
        case SingleInstance::Outcome::running:
            return true;
        case SingleInstance::Outcome::handedOver:
            break;
        case SingleInstance::Outcome::otherDataDir:
            std::fprintf(stderr,
                         "velquin: a client runs in this session on the data directory %s; this start asked "
                         "for %s and ends (one client per session: close that one first)\n",
                         instance_->runningDataDir().c_str(), SingleInstance::canonical(dataDir).c_str());
            exitStatus_ = 1;
            break;
        case SingleInstance::Outcome::unreachable:
            std::fprintf(stderr,
                         "velquin: another instance is running with the data directory %s (lock %s) and "
                         "did not answer; not starting a second one\n",
                         dataDir.c_str(), instance_->unreachableLock().c_str());
            exitStatus_ = 1;
            break;
    }
    standingDown_ = true;
    g_application_quit(G_APPLICATION(application_.get()));
    return false;
}

int GtkHost::onCommandLine(GApplication*, GApplicationCommandLine* line, gpointer self) {
    try {
        return static_cast<GtkHost*>(self)->commandLine(line);
    } catch (const std::exception& e) {
        static_cast<GtkHost*>(self)->reportPlatformError(e.what());
        return 1;
    }
}

int GtkHost::commandLine(GApplicationCommandLine* line) {
    if (standingDown_) return exitStatus_;
    int argc = 0;
    const GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i) {
        if (isLinkArgument(argv.get()[i]))
            links.emplace_back(argv.get()[i]);
        else
            g_application_command_line_printerr(line, "velquin: not a %.*s: link, ignored: %s\n",
                                                static_cast<int>(build::urlScheme.size()),
                                                build::urlScheme.data(), argv.get()[i]);
    }
    // Another start in this session (through the bus): taken over only for this data directory.
    if (g_application_command_line_get_is_remote(line) != FALSE) {
        const std::string theirs = SingleInstance::canonical(
            AppPaths::supportDirFor(g_application_command_line_getenv(line, "XDG_DATA_HOME"),
                                    g_application_command_line_getenv(line, "HOME")));
        const std::string ours = SingleInstance::canonical(AppPaths::fromEnvironment().supportDir);
        if (theirs != ours) {
            g_message("A start on another data directory was refused: this client runs on %s", ours.c_str());
            g_application_command_line_printerr(
                line,
                "velquin: a client runs in this session on the data directory %s; this start asked for %s "
                "and ends (one client per session: close that one first)\n",
                ours.c_str(), theirs.c_str());
            return 1;
        }
    }
    // The first start opens the window; a later one brings it forward (GTK has taken the
    // launcher's activation token from the bus message).
    g_application_activate(G_APPLICATION(application_.get()));
    openLinks(links);
    return 0;
}

void GtkHost::onOpen(GApplication*, GFile** files, int count, const char*, gpointer data) {
    // A launcher that starts the desktop entry through the bus (a browser, `gio open`) opens
    // its links this way; GLib keeps a URI of a scheme it does not know as it was given.
    auto* self = static_cast<GtkHost*>(data);
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        std::string uri = takeText(g_file_get_uri(files[i]));
        if (isLinkArgument(uri)) links.push_back(std::move(uri));
    }
    try {
        g_application_activate(G_APPLICATION(self->application_.get()));
        self->openLinks(links);
    } catch (const std::exception& e) {
        self->reportPlatformError(e.what());
    }
}

void GtkHost::present(const std::string& activationToken) {
    if (!window_) {
        g_application_activate(G_APPLICATION(application_.get()));
        return;
    }
    // The compositor raises a window only for the launcher's token (XDG activation on Wayland;
    // the startup id and its time on X11). Through the bus GTK passes it on; here we do.
    if (!activationToken.empty()) {
        g_message("Brought forward with the launcher's activation token (%zu bytes)", activationToken.size());
        gtk_window_set_startup_id(window_.get(), activationToken.c_str());
    }
    gtk_window_present(window_.get());
}

void GtkHost::openLinks(const std::vector<std::string>& links) {
    if (!app_) return;
    for (const auto& link : links) wire::invoke(app_->channels(), protocol::LinkOpened{link}, postToMain);
}

void GtkHost::activate() {
    if (standingDown_) return;
    // A second start of the application lands here in the running instance: bring it forward.
    if (window_) {
        present({});
        return;
    }
    markStart("activate");
    // The application owns the window; this reference keeps it for the host until shutdown.
    window_ = GObjectRef<GtkWindow>::ref(
        GTK_WINDOW(adw_application_window_new(GTK_APPLICATION(application_.get()))));
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, clientName);
    gtk_window_set_default_size(window, 1280, 800);
    // Whether the compositor made it the active window (a second start brought it forward, the
    // user went elsewhere): a debug line (G_MESSAGES_DEBUG=Host).
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* shown, GParamSpec*) {
                         g_debug("The window is %s",
                                 gtk_window_is_active(shown) ? "active" : "in the background");
                     }),
                     nullptr);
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
    content_ = std::make_unique<ShellContent>(window, shellLink(), std::move(firstView_));
    content_->registerChannel(endpoint_);
    markStart("shell built");
    // The checkout opens over the shell, which keeps running underneath.
    payments_ = std::make_unique<PaymentViews>(
        window, content_->widget(),
        LibraryLink([this]() -> ChannelEndpoint* { return app_ ? &app_->channels() : nullptr; }));
    payments_->registerChannel(endpoint_);
    // A click on a notification brings the window forward and tells the page.
    notifications_ = std::make_unique<DesktopNotifications>(
        G_APPLICATION(application_.get()), [this](protocol::NotificationClicked clicked) {
            if (window_) gtk_window_present(window_.get());
            if (app_) wire::invoke(app_->channels(), std::move(clicked), postToMain);
        });
    notifications_->registerChannel(endpoint_);
    // The desktop's media controls show what the portal plays; their presses go to the page.
    mediaPlayer_ = std::make_unique<MediaPlayer>(
        G_APPLICATION(application_.get()), clientName,
        [this](protocol::MediaControl control) {
            if (app_) wire::invoke(app_->channels(), std::move(control), postToMain);
        },
        [this] {
            if (window_) gtk_window_present(window_.get());
        });
    mediaPlayer_->registerChannel(endpoint_);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), payments_->widget());
    // The library boots while the window is shown. (Started before libadwaita instead, its boot
    // gains nothing: it waits for the main thread's answers, which come once the window is up.)
    app_ = App::start(endpoint_);
    markStart("library started");
    for (const auto& warning : busWarnings_) g_warning("%s", warning.c_str());
    busWarnings_.clear();
    if (instance_)
        for (const auto& warning : instance_->warnings()) g_warning("%s", warning.c_str());
    gtk_window_present(window);
    markStart("window presented");
    markFirstFrame(window);
}

void GtkHost::markFirstFrame(GtkWindow* window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    if (clock == nullptr) return;
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer) {
                         markStart("first frame");
                         g_signal_handlers_disconnect_matched(painted, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                              nullptr, &firstFrameTag);
                     }),
                     &firstFrameTag);
}

ShellLink GtkHost::shellLink() {
    return ShellLink([this]() -> ChannelEndpoint* { return app_ ? &app_->channels() : nullptr; });
}

void GtkHost::startWebProcess() {
    // The library knows which loopback port the portal's web data belongs to.
    setKeptLoopbackPort(App::keptLoopbackPort(AppPaths::fromEnvironment()));
    // A web view starts its web process (and the network process) at once, on other cores: made
    // before libadwaita parses its style sheet (tens of ms of this thread), the two overlap. No
    // window exists yet, so nothing is ever drawn without libadwaita's styles.
    firstView_ = std::make_unique<WebView>(shellLink());
    markStart("web view made");
    adw_init();
    markStart("libadwaita started");
}

void GtkHost::shutdown() {
    // Quitting with the window still open (Ctrl+Q, the session ending); a closed one saved itself.
    if (window_ && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) saveWindowState(window_.get());
    app_.reset();
    payments_.reset();
    notifications_.reset();
    mediaPlayer_.reset();
    content_.reset();
    firstView_.reset();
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
    markStart("main");
    g_log_set_writer_func(
        +[](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
            return writeGlibEntry(level, fields, count);
        },
        nullptr, nullptr);
    chooseRenderer();
    skipGtkTheme();
    // GTK takes the launcher's token from the environment (DESKTOP_STARTUP_ID as its library
    // loads, XDG_ACTIVATION_TOKEN as it opens a Wayland display); a start that hands over
    // without the bus passes it on.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* token = g_getenv(name);
            token != nullptr && token[0] != '\0' && activationToken_.empty())
            activationToken_ = token;
    for (int i = 1; i < argc; ++i)
        if (isLinkArgument(argv[i])) startLinks_.emplace_back(argv[i]);
    // The command line reaches the running instance with the start's environment, so that it
    // can tell a start on its own data directory from one on another.
    // A plain GtkApplication: libadwaita is started by hand once the first web view is made
    // (startWebProcess), where an AdwApplication would start it before any handler of ours runs.
    application_ = GObjectRef<GtkApplication>::adopt(gtk_application_new(
        std::string(build::appId).c_str(),
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN |
                                       G_APPLICATION_SEND_ENVIRONMENT)));
    GtkApplication* application = application_.get();
    addCommandLineOptions(G_APPLICATION(application));
    // Only the instance that shows the window takes over SIGTERM and SIGINT: --version,
    // --headless and a second start handing over to the first keep the default actions.
    applicationSignals_.emplace_back(
        application, "startup", G_CALLBACK(+[](GtkHost* self) {
            markStart("GTK started");
            // Without a session bus every start gets here: the locks keep the rule then.
            if (!self->takeInstanceLock()) return;
            // Before the first web view, whose sandbox would end the process on a stale bus.
            self->busWarnings_ = dropUnbindableBuses(
                g_application_get_dbus_connection(G_APPLICATION(self->application_.get())));
            self->terminateSources_[0] = g_unix_signal_add(SIGTERM, &GtkHost::onTerminate, self);
            self->terminateSources_[1] = g_unix_signal_add(SIGINT, &GtkHost::onTerminate, self);
            self->addQuitAction();
            self->startWebProcess();
        }),
        this, G_CONNECT_SWAPPED);
    // Registration on the session bus (when there is one) comes after the display is opened
    // (handle-local-options) and before GTK's own start-up.
    applicationSignals_.emplace_back(application, "notify::is-registered",
                                     G_CALLBACK(+[](GApplication* registered, GParamSpec*, gpointer) {
                                         if (g_application_get_is_registered(registered) != FALSE)
                                             markStart("registered");
                                     }),
                                     nullptr);
    applicationSignals_.emplace_back(application, "activate", G_CALLBACK(&GtkHost::onActivate), this);
    applicationSignals_.emplace_back(application, "command-line", G_CALLBACK(&GtkHost::onCommandLine), this);
    applicationSignals_.emplace_back(application, "open", G_CALLBACK(&GtkHost::onOpen), this);
    applicationSignals_.emplace_back(application, "shutdown", G_CALLBACK(&GtkHost::onShutdown), this);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    return exitStatus_ != 0 ? exitStatus_ : status;
}

}  // namespace velquin::host
