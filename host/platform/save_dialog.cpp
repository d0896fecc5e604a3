/*
 * Answers a request for a save path with GTK's native file chooser, without blocking the main
 * loop. Each request gets its own heap state, which travels through the response signal to the
 * handler that replies and frees it.
 */
#include "host/platform/save_dialog.hpp"

#include <memory>

#include "core/host_protocol.hpp"
#include "host/glib/glib_ptr.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

namespace {

// The dialog is kept alive while it is shown, and goes once it has answered.
struct PendingDialog {
    GObjectRef<GtkFileChooserNative> dialog;
    wire::Respond<Json> reply;
    SignalConnection response;  // ends with this, before the dialog goes
};

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
    // Takes ownership back first, so accepting and cancelling both free the state on return.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    Json chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        const auto file = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
        if (file) {
            // A location without a local path gives null here and is answered like a cancel.
            if (const GText path(g_file_get_path(file.get())); path) chosen = path.get();
        }
    }
    pending->reply(chosen);
}

}  // namespace

void registerSaveDialogChannel(ChannelEndpoint& endpoint, GtkWindow* parent) {
    wire::MessageTable<protocol::SaveDialogChannel> table;
    table.on<protocol::ChooseSavePath>([parent](protocol::ChooseSavePath ask, wire::Respond<Json> reply) {
        // Showing the dialog returns at once, so this state must outlive the lambda; onResponse
        // deletes it.
        auto* pending = new PendingDialog{
            GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
                ask.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")),
            std::move(reply),
            {}};
        GtkFileChooserNative* dialog = pending->dialog.get();
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), ask.suggestedName.c_str());
        // Connected before the dialog shows, so that no response is missed.
        pending->response = SignalConnection(dialog, "response", G_CALLBACK(onResponse), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    std::move(table).serve(endpoint);
}

}  // namespace velquin::host
