#include "gtk_host.hpp"

#include <glib-unix.h>

#include <csignal>
#include <exception>
#include <string>

#include "command_line.hpp"
#include "core/console.hpp"
#include "glib_log.hpp"
#include "native_channels.hpp"
#include "save_dialog.hpp"
#include "shell/shell_session.hpp"
#include "url_launcher.hpp"
#include "velquin/build_config.hpp"

namespace velquin::host {

namespace {

// Runs host work on the GTK main thread.
void postToMain(std::function<void()> work) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

GtkHost::GtkHost()
    : endpoint_(postToMain, [this](const std::string& error) { reportPlatformError(error.c_str()); }) {}

GtkHost::~GtkHost() {
    if (application_ != nullptr) g_object_unref(application_);
}

void GtkHost::reportPlatformError(const char* what) {
    if (App* app = liveApp_.load()) app->reportPlatformError(what);
}

GLogWriterOutput GtkHost::logWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                    gpointer self) {
    App* app = static_cast<GtkHost*>(self)->liveApp_.load();
    // Warnings and messages of GTK, WebKit and GLib are console lines of the program: printed
    // through the console, which mirrors them into the log.
    if (app != nullptr &&
        (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0) {
        if (auto text = glibConsoleText(level, fields, count)) console::print(*text);
        return G_LOG_WRITER_HANDLED;
    }
    // Critical messages are the toolkit's error reports: they go to the log as well, then GLib
    // prints them as it always does (not mirrored: the report is the log's line).
    if ((level & G_LOG_LEVEL_CRITICAL) != 0) {
        if (app != nullptr) {
            std::string domain, message;
            for (gsize i = 0; i < count; ++i) {
                const std::string_view key = fields[i].key;
                if (fields[i].length >= 0) continue;  // only NUL-terminated text fields matter here
                if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
                if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
            }
            app->reportToolkitError(domain.empty() ? message : domain + ": " + message);
        }
    }
    return g_log_writer_default(level, fields, count, nullptr);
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

void GtkHost::activate() {
    // A second start of the application lands here in the running instance: bring it forward.
    if (window_ != nullptr) {
        gtk_window_present(window_);
        return;
    }
    window_ = GTK_WINDOW(adw_application_window_new(GTK_APPLICATION(application_)));
    gtk_window_set_title(window_, "Velquin");
    gtk_window_set_default_size(window_, 1280, 800);
    // Maximised is the work area: the screen less panels and docks.
    gtk_window_maximize(window_);
    inhibitor_.attach(GTK_APPLICATION(application_), window_);
    registerWakelockChannel(endpoint_, wakelock_);
    registerDeviceSecurityChannel(endpoint_);
    registerSaveDialogChannel(endpoint_, window_);
    registerUrlLauncherChannel(endpoint_, LaunchStyle::mainLoop, [this]() -> GAppLaunchContext* {
        return G_APP_LAUNCH_CONTEXT(
            gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_))));
    });
    content_ = std::make_unique<ShellContent>(
        window_,
        ShellLink{
            [this](const std::string& method, Json args) { invokeShell(method, std::move(args), nullptr); },
            [this](const std::string& method, Json args, std::function<void(bool, Json)> answer) {
                invokeShell(method, std::move(args), std::move(answer));
            }});
    content_->registerChannel(endpoint_);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window_), content_->widget());
    // The library boots while the window is shown.
    app_ = App::start(endpoint_);
    liveApp_.store(app_.get());
    gtk_window_present(window_);
}

void GtkHost::shutdown() {
    liveApp_.store(nullptr);
    app_.reset();
    content_.reset();
}

void GtkHost::invokeShell(const std::string& method, Json args, std::function<void(bool, Json)> answer) {
    if (!app_) {
        if (answer) answer(false, "The client is not running");
        return;
    }
    app_->channels().invoke(std::string(shellChannel), method, std::move(args), postToMain,
                            [answer = std::move(answer)](MethodResult result) {
                                if (!answer) return;
                                if (result.kind == MethodResult::Kind::success)
                                    answer(true, std::move(result.value));
                                else
                                    answer(false,
                                           result.error.empty() ? Json("Not available") : Json(result.error));
                            });
}

gboolean GtkHost::onTerminate(gpointer self) {
    // A session ending or `kill` closes the client as the window's close button would, so that
    // the log is written.
    g_application_quit(G_APPLICATION(static_cast<GtkHost*>(self)->application_));
    return G_SOURCE_CONTINUE;
}

void GtkHost::addQuitAction() {
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect_swapped(quit, "activate", G_CALLBACK(g_application_quit), application_);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(quit));
    g_object_unref(quit);
    const char* accels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(application_), "app.quit", accels);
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

int GtkHost::run(int argc, char** argv) {
    g_log_set_writer_func(&GtkHost::logWriter, this, nullptr);
    chooseRenderer();
    application_ = adw_application_new(std::string(build::appId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    addCommandLineOptions(G_APPLICATION(application_));
    // Only the instance that shows the window takes over SIGTERM and SIGINT: --version,
    // --headless and a second start handing over to the first keep the default actions.
    g_signal_connect_swapped(application_, "startup", G_CALLBACK(+[](GtkHost* self) {
                                 g_unix_signal_add(SIGTERM, &GtkHost::onTerminate, self);
                                 g_unix_signal_add(SIGINT, &GtkHost::onTerminate, self);
                                 self->addQuitAction();
                             }),
                             this);
    g_signal_connect(application_, "activate", G_CALLBACK(&GtkHost::onActivate), this);
    g_signal_connect(application_, "shutdown", G_CALLBACK(&GtkHost::onShutdown), this);
    return g_application_run(G_APPLICATION(application_), argc, argv);
}

}  // namespace velquin::host
