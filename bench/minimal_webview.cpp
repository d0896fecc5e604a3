// The floor for the client's start-up: a bare GTK 4 window with one WebKitGTK view that trusts one
// certificate for localhost and loads one page. The page reports READY as it does in the client,
// through window.webkit.messageHandlers.AppBridge, here a plain handler that answers null: the
// file named by the second argument is touched at the first message, the clock's stopping point
// in both windows. Then it keeps running until SIGTERM or SIGINT, which end it the way they end the
// client: the application quits and WebKit closes its processes and its disk cache.
//   minimal_webview URL MARK_FILE CERTIFICATE_PEM
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

const char* url;
const char* mark;
const char* certificate;

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer) {
    static bool marked = false;
    if (!marked) {
        marked = true;
        if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
    }
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void activate(GtkApplication* app, gpointer) {
    GTlsCertificate* trusted = g_tls_certificate_new_from_file(certificate, nullptr);
    if (trusted != nullptr) {
        webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(), trusted,
                                                              "localhost");
        g_object_unref(trusted);
    }
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "AppBridge", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::AppBridge", G_CALLBACK(onBridgeMessage),
                     nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: minimal_webview URL MARK_FILE CERTIFICATE_PEM\n");
        return 2;
    }
    url = argv[1];
    mark = argv[2];
    certificate = argv[3];
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    for (const int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                g_application_quit(G_APPLICATION(data));
                return G_SOURCE_CONTINUE;
            },
            app);
    char* args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
