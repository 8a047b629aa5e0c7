#pragma once

// The operations of the shell itself that a page may invoke ("plugin:<module>|<operation>"): the
// application's version, the file dialogs, the system opener, restarting the program and releasing
// a resource handle. Whether the calling window may use one is decided before (see permissions.hpp).

#include "bridge/invocation.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

struct ShellServices {
    std::string version;
    std::vector<std::string> opener_scope;
    std::function<GtkWindow*()> dialog_parent;
    std::function<Result<void>(std::string const& uri)> open_uri;
    std::function<void()> restart;
    // Releases a handle the page holds (an update found by the updater, say).
    std::function<Result<void>(std::uint32_t rid)> close_resource;
};

bool shell_operation_implemented(std::string_view operation);

// Runs one operation and answers through `reply`, at once or (for the dialogs) once the user has chosen.
void run_shell_operation(ShellServices const& services, std::string const& operation,
                         nlohmann::json const& args, std::shared_ptr<Reply> const& reply);

// A JSON string for the page.
std::string json_text(std::string const& text);

} // namespace orvanta
