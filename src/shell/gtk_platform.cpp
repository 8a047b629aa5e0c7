/*
 * Connects the platform interface to the GTK shell: errors go to a modal message box, or to
 * standard error when GTK cannot start, and the other calls pass straight on to helpers.
 */
#include "shell/gtk_platform.hpp"

#include "shell/app_config.hpp"
#include "shell/wake_channel.hpp"

#include <cstdio>
#include <gtk/gtk.h>

namespace orvanta {

void GtkPlatform::show_fatal_error(std::string const& message)
{
    // gtk_available() also initialises GTK on its first call, so it has to come before the dialog
    // is made.
    if (!gtk_available()) {
        std::fprintf(stderr, "%s: %s\n", fatal_error_caption, message.c_str());
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), fatal_error_caption);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

AppContext GtkPlatform::build_app_context()
{
    return make_app_context();
}

bool GtkPlatform::wake_running_copy(std::filesystem::path const& data_folder)
{
    return send_wake_request(data_folder);
}

std::unique_ptr<ShellBuilder> GtkPlatform::make_shell_builder()
{
    return make_gtk_shell_builder(options_);
}

} // namespace orvanta
