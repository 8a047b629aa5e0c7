#pragma once

// The operations of the shell itself that a page may invoke ("plugin:<module>|<operation>"): the
// application's version, the file dialogs, the system opener, checking for, installing and cancelling
// updates, restarting the program and releasing a resource handle. Whether the calling window may use one is
// decided before (see permissions.hpp).

#include "bridge/invocation.hpp"
#include "core/result.hpp"
#include "updater/updater.hpp"

#include <cstdint>
#include <filesystem>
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
    // Releases a handle the page holds that is not an update (those the updater releases itself).
    std::function<Result<void>(std::uint32_t rid)> close_resource;

    // Unset: the update operations answer as a build without updates would.
    std::shared_ptr<updater::Updater> updater;
    // Runs blocking work (the update check and download) away from the main loop; unset: a thread of
    // its own.
    std::function<void(std::function<void()>)> run_in_background;
    // Hands one progress message of update `rid` (download_event_to_json's JSON text) to the page, in
    // the order given; callable from any thread.
    std::function<void(std::uint32_t rid, std::string event_json)> send_update_progress;
    // Records the program file an installed update wrote, which a restart then starts.
    std::function<void(std::filesystem::path const&)> update_installed;
};

bool shell_operation_implemented(std::string_view operation);

// Runs one operation and answers through `reply`, at once or (for the dialogs) once the user has chosen.
void run_shell_operation(ShellServices const& services, std::string const& operation,
                         nlohmann::json const& args, std::shared_ptr<Reply> const& reply);

// A JSON string for the page.
std::string json_text(std::string const& text);

} // namespace orvanta
