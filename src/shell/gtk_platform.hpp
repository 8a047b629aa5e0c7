#pragma once

#include "platform/shell.hpp"
#include "shell/gtk_shell.hpp"

namespace orvanta {

// The Linux desktop platform: GTK 3 windows with WebKitGTK views, GTK message boxes.
class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(ShellOptions options = {}) : options_(std::move(options)) {}
    void show_fatal_error(std::string const& message) override;
    AppContext build_app_context() override;
    std::unique_ptr<ShellBuilder> make_shell_builder() override;
    std::string shell_name() const override { return "GTK desktop shell"; }
    bool wake_running_copy(std::filesystem::path const& data_folder) override;

private:
    ShellOptions options_;
};

} // namespace orvanta
