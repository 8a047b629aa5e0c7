#pragma once

#include "lib/shell.hpp"

namespace orvanta {

// The Linux desktop platform: GTK 3 windows, GTK message boxes.
class GtkPlatform final : public Platform {
public:
    void show_fatal_error(std::string const& message) override;
    AppContext build_app_context() override;
    std::unique_ptr<ShellBuilder> make_shell_builder() override;
    std::string shell_name() const override { return "GTK desktop shell"; }
};

} // namespace orvanta
