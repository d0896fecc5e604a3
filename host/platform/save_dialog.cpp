#include "host/platform/save_dialog.hpp"

#include <memory>

#include "actions/action_services.hpp"
#include "host/glib/glib_ptr.hpp"
#include "host/glib/gobject_ref.hpp"
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

namespace {

// The dialog is kept alive while it is shown, and goes once it has answered.
struct PendingDialog {
    GObjectRef<GtkFileChooserNative> dialog;
    Reply reply;
    SignalConnection response;  // ends with this, before the dialog goes
};

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    Json chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        const auto file = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
        if (file) {
            if (const GText path(g_file_get_path(file.get())); path) chosen = path.get();
        }
    }
    pending->reply(MethodResult::ok(std::move(chosen)));
}

}  // namespace

void registerSaveDialogChannel(ChannelEndpoint& endpoint, GtkWindow* parent) {
    endpoint.setHandler(
        std::string(saveDialogChannel), [parent](const std::string& method, const Json& args, Reply reply) {
            if (method != "chooseSavePath") return reply(MethodResult::notImplemented());
            const std::string title = args.value("title", "Save");
            const std::string name = args.value("suggestedName", "");
            auto* pending = new PendingDialog{
                GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
                    title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")),
                std::move(reply),
                {}};
            GtkFileChooserNative* dialog = pending->dialog.get();
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
            pending->response = SignalConnection(dialog, "response", G_CALLBACK(onResponse), pending);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
}

}  // namespace velquin::host
