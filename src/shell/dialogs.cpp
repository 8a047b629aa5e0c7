/*
 * Shows GTK's native file chooser, either blocking or with a callback, and turns its outcome into
 * a list of paths. Both entry points first look for an answers file and, if one is set, take the
 * answer from there without creating a chooser. Otherwise make_chooser() applies the request, the
 * dialog runs, and chosen() reads the paths while the chooser still exists. The chooser's
 * reference is dropped last, by the blocking function itself or by the response handler.
 */
#include "shell/dialogs.hpp"

#include "shell/main_loop.hpp"

#include <cctype>
#include <filesystem>

namespace orvanta {
namespace {

// "*.[cC][sS][vV]": file systems are case-sensitive, extensions as people type them are not.
std::string any_case_pattern(std::string const& extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        // std::isalpha() is undefined for negative values, which a plain char may hold for bytes
        // above 127.
        auto const u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            pattern += std::string("[") + static_cast<char>(std::tolower(u)) +
                       static_cast<char>(std::toupper(u)) + "]";
        else if (c == '*' || c == '?' || c == '[' || c == ']')
            pattern += std::string("[") + c + "]";
        else
            pattern += c;
    }
    return pattern;
}

// The caller owns the returned reference and must drop it once the dialog is finished. `folders`
// and `multiple` have no effect in save mode.
GtkFileChooserNative* make_chooser(GtkWindow* parent, FileDialogRequest const& request)
{
    bool const save = request.mode == FileDialogRequest::Mode::Save;
    GtkFileChooserAction const action = save              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
    char const* title = !request.title.empty() ? request.title.c_str() : save ? "Save File" : "Open File";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title, parent, action, save ? "_Save" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (save)
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    else
        gtk_file_chooser_set_select_multiple(files, request.multiple);

    for (auto const& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // A lone "*" bypasses any_case_pattern(), which would make it "*.[*]" and so match only
        // names ending in a literal ".*".
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter,
                                        extension == "*" ? "*" : any_case_pattern(extension).c_str());
        gtk_file_chooser_add_filter(files, gtk_filter); // takes the floating reference
    }

    if (!request.default_path.empty()) {
        std::filesystem::path const path(request.default_path);
        std::error_code error;
        // The error_code overloads turn an unreadable path into false instead of an exception. A
        // directory is opened as it is, with no name suggested.
        if (std::filesystem::is_directory(path, error)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            // Saving with "/data/report.pdf" opens "/data", if that is a directory, and suggests
            // "report.pdf"; a bare "report.pdf" sets the name only. When opening, the file is
            // preselected only if it exists.
            if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
                gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
            if (save && path.has_filename())
                gtk_file_chooser_set_current_name(files, path.filename().c_str());
            else if (!save && std::filesystem::exists(path, error))
                gtk_file_chooser_set_filename(files, path.c_str());
        }
    }
    return chooser;
}

FileDialogResult chosen(GtkFileChooserNative* chooser, gint response)
{
    // Every response but accept counts as a cancel, closing the window included.
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    std::vector<std::string> paths;
    // GTK hands over both the list and its strings, so each name is freed after copying and the
    // list nodes afterwards.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* item = names; item != nullptr; item = item->next) {
        paths.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(names);
    if (paths.empty())
        return std::nullopt;
    return paths;
}

} // namespace

FileDialogResult run_file_dialog(GtkWindow* parent, FileDialogRequest const& request)
{
    if (auto const& answers = dialog_answers_file(); !answers.empty())
        return take_dialog_answer(answers);
    GtkFileChooserNative* chooser = make_chooser(parent, request);
    // Runs a nested main loop until the user responds, so other events are still handled before
    // this returns.
    gint const response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    auto result = chosen(chooser, response);
    g_object_unref(chooser);
    return result;
}

void show_file_dialog(GtkWindow* parent, FileDialogRequest const& request,
                      std::function<void(FileDialogResult)> done)
{
    // The answer is taken from the file now and only its delivery is postponed, so dialogs
    // requested in a row get their lines in the order of the calls.
    if (auto const& answers = dialog_answers_file(); !answers.empty()) {
        // Answered later on the main loop, as a real dialog would be: the caller may rely on that.
        post_to_main_loop([answer = take_dialog_answer(answers), done = std::move(done)]() mutable {
            done(std::move(answer));
        });
        return;
    }
    GtkFileChooserNative* chooser = make_chooser(parent, request);
    // The callback must outlive this function, so it lives on the heap and belongs to the signal
    // connection, whose destroy notifier deletes it when the closure goes away.
    auto* callback = new std::function<void(FileDialogResult)>(std::move(done));
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* finish = static_cast<std::function<void(FileDialogResult)>*>(data);
            // The paths are read before the unref below, which may leave the dialog without an
            // owner once the signal emission ends.
            auto result = chosen(GTK_FILE_CHOOSER_NATIVE(dialog), response);
            (*finish)(std::move(result));
            g_object_unref(dialog); // the reference that kept it alive while shown
        }),
        callback,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(FileDialogResult)>*>(data); },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace orvanta
