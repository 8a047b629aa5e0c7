#include "shell/gtk_platform.hpp"

#include "shell/app_config.hpp"

#include <cstdio>
#include <gtk/gtk.h>
#include <map>
#include <mutex>

namespace orvanta {
namespace {

bool gtk_ready()
{
    static bool const ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// Runs a function on the GTK main loop and returns at once.
void post_to_main_loop(std::function<void()> work)
{
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkAppHandle final : public AppHandle {
public:
    void add_window(std::string label, GtkWidget* window)
    {
        std::lock_guard lock(mutex_);
        windows_[std::move(label)] = window;
    }
    void forget_window(GtkWidget* window)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(windows_, [window](auto const& entry) { return entry.second == window; });
    }

    bool has_window(std::string const& label) override
    {
        std::lock_guard lock(mutex_);
        return windows_.contains(label);
    }
    void show_window(std::string const& label) override
    {
        on_window(label, [](GtkWidget* w) { gtk_widget_show_all(w); });
    }
    void focus_window(std::string const& label) override
    {
        on_window(label, [](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); });
    }
    void close_window(std::string const& label) override
    {
        on_window(label, [](GtkWidget* w) { gtk_window_close(GTK_WINDOW(w)); });
    }
    void set_window_icon(std::string const&, RgbaImage const&) override {}
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const&) override
    {
        return std::nullopt;
    }

private:
    void on_window(std::string const& label, void (*action)(GtkWidget*))
    {
        post_to_main_loop([this, label, action] {
            GtkWidget* window = nullptr;
            {
                std::lock_guard lock(mutex_);
                auto it = windows_.find(label);
                if (it == windows_.end())
                    return;
                window = it->second;
            }
            action(window);
        });
    }

    std::mutex mutex_;
    std::map<std::string, GtkWidget*> windows_;
};

class GtkShellApp final : public ShellApp {
public:
    GtkShellApp(std::shared_ptr<GtkAppHandle> handle, SetupHook setup)
        : handle_(std::move(handle)), setup_(std::move(setup))
    {
    }
    int run() override
    {
        if (setup_)
            setup_(handle_);
        gtk_main();
        return 0;
    }

private:
    std::shared_ptr<GtkAppHandle> handle_;
    SetupHook setup_;
};

class GtkShellBuilder final : public ShellBuilder {
public:
    void add_plugin(std::string const&) override {}

    Result<std::unique_ptr<ShellApp>> build(AppContext context) override
    {
        if (!gtk_ready())
            return Error("cannot open a display: GTK could not be initialised");
        auto handle = std::make_shared<GtkAppHandle>();
        for (auto const& config : context.windows) {
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window),
                                 config.title.empty() ? context.product_name.c_str() : config.title.c_str());
            gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
            gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
            gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
            gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
            if (config.center)
                gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
            handle->add_window(config.label, window);
            bool const is_main = config.label == "main";
            // Closing "main" ends the program; closing the splash only forgets it.
            g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                                      static_cast<GtkAppHandle*>(data)->forget_window(w);
                                  }),
                                  handle.get(), nullptr, G_CONNECT_DEFAULT);
            if (is_main)
                g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
            if (config.visible)
                gtk_widget_show_all(window);
        }
        return std::unique_ptr<ShellApp>(std::make_unique<GtkShellApp>(handle, setup_hook_));
    }
};

} // namespace

void GtkPlatform::show_fatal_error(std::string const& message)
{
    if (!gtk_ready()) {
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

std::unique_ptr<ShellBuilder> GtkPlatform::make_shell_builder()
{
    return std::make_unique<GtkShellBuilder>();
}

} // namespace orvanta
