/*
 * Sends each download of a session through a native save dialog. The session's download-started
 * signal hooks decide-destination on the new download; that handler shows the dialog and returns
 * at once, and the dialog's response later sets the destination or cancels. In between, a
 * heap-allocated PendingSave keeps both objects referenced, and the response handler takes it back
 * and frees it.
 */
#include "host/webkit/page_downloads.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "host/glib/glib_ptr.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"
#include "host/webkit/logged_address.hpp"

namespace velquin::host {

namespace {

// The dialog and its download, kept while the dialog is shown.
struct PendingSave {
    GObjectRef<WebKitDownload> download;
    GObjectRef<GtkFileChooserNative> dialog;
    SignalConnection response;  // ends with this, before the dialog goes
};

std::string uriOf(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    return loggedAddress(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
}

void onDialogResponse(GtkNativeDialog* native, int response, gpointer data) {
    // Takes back the pointer that onDecideDestination gave up, so both returns below free it and
    // drop the references to the dialog and the download.
    std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
    WebKitDownload* download = pending->download.get();
    const auto file = response == GTK_RESPONSE_ACCEPT
                          ? GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)))
                          : GObjectRef<GFile>();
    // A chosen place without a local path gives null here too, so accepting it cancels the
    // download just as closing the dialog does.
    const GText path(file ? g_file_get_path(file.get()) : nullptr);
    if (!path) {
        g_message("Download cancelled: %s", uriOf(download).c_str());
        webkit_download_cancel(download);
        return;
    }
    // The dialog has asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path.get());
    g_message("Download saved to the chosen file: %s", uriOf(download).c_str());
}

gboolean onDecideDestination(WebKitDownload* download, char* suggestedName, gpointer) {
    GtkWindow* parent = nullptr;
    // A download need not come from a view; without one the dialog has no parent window.
    if (WebKitWebView* view = webkit_download_get_web_view(download))
        parent = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)));
    auto* pending =
        new PendingSave{GObjectRef<WebKitDownload>::ref(download),
                        GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
                            "Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")),
                        {}};
    GtkFileChooserNative* dialog = pending->dialog.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (suggestedName != nullptr && suggestedName[0] != '\0')
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName);
    // Connected only now because the handler's data is the address of the struct that holds the
    // connection.
    pending->response = SignalConnection(dialog, "response", G_CALLBACK(onDialogResponse), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;  // answered later: the download waits for its destination
}

}  // namespace

void askWhereToSaveDownloads(WebKitNetworkSession* session) {
    g_signal_connect(
        session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download) {
            g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
        }),
        nullptr);
}

}  // namespace velquin::host
