// The floor for the client's start-up: a bare GTK 4 window with one WebKitGTK view that trusts one
// certificate for localhost and loads one page. It touches the file named by its second argument
// when the page has finished loading, then keeps running until killed.
//   minimal_webview URL MARK_FILE CERTIFICATE_PEM
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

const char* url;
const char* mark;
const char* certificate;

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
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
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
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
    char* args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
