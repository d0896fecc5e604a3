/*
 * Asks whether to leave a payment in progress and turns the chosen response into a bool for the
 * caller. The dialog is built with its two responses first, then its buttons get their spoken
 * names, then it is shown. The answer arrives later through the "response" signal, after the
 * function has returned the dialog.
 */
#include "host/payment/payment_leave_dialog.hpp"

namespace velquin::host {

namespace {

// libadwaita 1.2 names a response's button with its mnemonic left in, and its label names it a
// second time ("_Stay Stay"), which a screen reader reads out: each is named once, by what it shows.
void nameResponseButtons(GtkWidget* widget) {
    // Walks the widget tree depth first. A button whose child is a label is named and not entered;
    // anything else is searched further down.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        GtkWidget* label = GTK_IS_BUTTON(child) ? gtk_button_get_child(GTK_BUTTON(child)) : nullptr;
        if (label != nullptr && GTK_IS_LABEL(label)) {
            // gtk_label_get_text gives the text as shown, without the mnemonic mark: "_Stay" is
            // spoken as "Stay".
            gtk_accessible_update_property(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           gtk_label_get_text(GTK_LABEL(label)), -1);
            gtk_accessible_reset_relation(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        } else {
            nameResponseButtons(child);
        }
    }
}

}  // namespace

GtkWidget* presentLeavePaymentDialog(GtkWindow* window, std::function<void(bool leave)> answered) {
    using Answered = std::function<void(bool)>;
    GtkWidget* dialog = adw_message_dialog_new(
        window, "Leave payment?",
        "Going back now may cancel your payment in progress. Do you really want to leave this page?");
    gtk_window_set_title(GTK_WINDOW(dialog), "Leave payment?");
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
    adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), icon);
    adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "stay", "_Stay", "leave", "_Leave", nullptr);
    adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "leave", ADW_RESPONSE_DESTRUCTIVE);
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "stay");
    // Dismissing the dialog is staying.
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "stay");
    // The callback is moved to the heap, because the answer comes after this function returns. The
    // connection owns that copy and deletes it when the signal handler goes away with the dialog.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            // "leave" gives true, "stay" gives false; an empty callback is skipped.
            const auto& answered = *static_cast<Answered*>(data);
            if (answered) answered(g_strcmp0(response, "leave") == 0);
        }),
        new Answered(std::move(answered)),
        +[](gpointer data, GClosure*) { delete static_cast<Answered*>(data); }, GConnectFlags(0));
    // Runs once the responses are added, since their buttons do not exist before that.
    nameResponseButtons(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

}  // namespace velquin::host
