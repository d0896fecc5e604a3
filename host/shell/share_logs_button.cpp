/*
 * Runs the path from a click to a saved archive: press() asks for the archive, save() opens a file
 * dialog, onSaveResponse() starts a background copy and onCopied() reports how it ended. While the
 * request is out the button is busy and takes no second one. From the dialog on, each step carries
 * its own copy of the archive path or toast function, so those steps do not touch the button
 * object. The lease covers the one step before that, where the answer may arrive after the object
 * is gone.
 */
#include "host/shell/share_logs_button.hpp"

#include <memory>

#include "host/glib/glib_ptr.hpp"

namespace velquin::host {

ShareLogsButton::ShareLogsButton(GtkWindow* window, Ask shareLogs,
                                 std::function<void(const std::string&)> toast)
    : window_(window), shareLogs_(std::move(shareLogs)), toast_(std::move(toast)) {
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 16, 16);
    // Spinner and icon share one place in the button: setBusy() shows one and hides the other.
    gtk_widget_set_visible(spinner_, FALSE);
    icon_ = gtk_image_new_from_icon_name("send-to-symbolic");
    label_ = gtk_label_new("Share logs");
    gtk_box_append(GTK_BOX(content), spinner_);
    gtk_box_append(GTK_BOX(content), icon_);
    gtk_box_append(GTK_BOX(content), label_);
    button_ = GObjectRef<GtkWidget>::adopt(gtk_button_new());
    GtkWidget* button = button_.get();
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    // Swapped, so the handler gets `this` as its first argument. That pointer is why the
    // destructor has to disconnect it: the widget can live longer.
    clicked_ = SignalConnection(button, "clicked", G_CALLBACK(+[](ShareLogsButton* self) { self->press(); }),
                                this, G_CONNECT_SWAPPED);
    // GTK 4.8 does not name a button after a box of its own: a screen reader would say "button".
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, "Share logs", -1);
}

ShareLogsButton::~ShareLogsButton() {
    // From here on a late answer finds an empty token in press() and returns before it touches any
    // member.
    lease_.end();
    clicked_.disconnect();
}

void ShareLogsButton::setBusy(bool busy) {
    busy_ = busy;
    gtk_widget_set_visible(spinner_, busy);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), busy);
    gtk_widget_set_visible(icon_, !busy);
    const char* text = busy ? "Preparing…" : "Share logs";
    gtk_label_set_text(GTK_LABEL(label_), text);
    // The explicit accessible name set in the constructor does not follow the visible label, so
    // both change together.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button_.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(button_.get()), GTK_ACCESSIBLE_STATE_BUSY, busy, -1);
    gtk_widget_set_sensitive(button_.get(), !busy);
}

void ShareLogsButton::press() {
    if (busy_) return;
    setBusy(true);
    shareLogs_([this, button = lease_.token()](wire::Outcome<std::optional<std::string>> archive) {
        // `this` may dangle until the token has been checked, so this stays ahead of any use of a
        // member.
        if (button.get() == nullptr) return;
        setBusy(false);
        // Two layers to unpack: the outer one says whether the request worked, the inner one
        // whether there is an archive. Only when both hold a value is there a path to save.
        if (!archive)
            toast_("Could not share logs: " +
                   (archive.error().text.empty() ? std::string("Not available") : archive.error().text));
        else if (!*archive)
            toast_("No logs available to share.");
        else
            save(**archive);
    });
}

namespace {

// Belongs to the dialog as object data and is deleted with it, whatever the user answers.
struct PendingSave {
    std::string archive;
    std::function<void(const std::string&)> toast;
};

// Belongs to the running copy; onCopied() deletes it.
struct PendingCopy {
    GObjectRef<GFile> target;
    std::function<void(const std::string&)> toast;
};

void onCopied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCopy> copy(static_cast<PendingCopy*>(data));
    GError* error = nullptr;
    if (g_file_copy_finish(G_FILE(source), result, &error)) {
        copy->toast("Logs saved to " + takeText(g_file_get_path(copy->target.get())));
    } else {
        copy->toast(std::string("Could not share logs: ") + error->message);
        g_error_free(error);
    }
}

void onSaveResponse(GtkNativeDialog* native, int response, gpointer) {
    // The reference save() handed over: the dialog goes once it has answered.
    const auto dialog = GObjectRef<GtkNativeDialog>::adopt(native);
    // Borrowed from the dialog, which may go when `dialog` leaves scope. The copy outlasts this
    // function, so it gets its own toast function.
    auto* pending = static_cast<PendingSave*>(g_object_get_data(G_OBJECT(native), "pending"));
    if (response == GTK_RESPONSE_ACCEPT) {
        // Copied in the background: the window stays responsive meanwhile.
        auto target = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
        if (!target) return;
        auto* copy = new PendingCopy{std::move(target), pending->toast};
        const auto source = GObjectRef<GFile>::adopt(g_file_new_for_path(pending->archive.c_str()));
        // GIO holds the source for the length of the operation, so the local reference may go at
        // return. An existing file at the target is replaced.
        g_file_copy_async(source.get(), copy->target.get(), G_FILE_COPY_OVERWRITE, G_PRIORITY_DEFAULT,
                          nullptr, nullptr, nullptr, &onCopied, copy);
    }
}

}  // namespace

void ShareLogsButton::save(const std::string& archive) {
    auto dialog = GObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new("Save logs", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog.get()), "logs.zip");
    // Copies of the path and the toast function, because this object may be destroyed while the
    // dialog is still open.
    g_object_set_data_full(G_OBJECT(dialog.get()), "pending", new PendingSave{archive, toast_},
                           [](gpointer p) { delete static_cast<PendingSave*>(p); });
    g_signal_connect(dialog.get(), "response", G_CALLBACK(&onSaveResponse), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
    // Kept alive while it is shown; onSaveResponse takes this reference over.
    dialog.release();
}

}  // namespace velquin::host
