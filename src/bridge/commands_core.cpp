/*
 * Binds logging, splash, settings and export bodies to page names in one array. No row names a
 * record, so a body here that returned JsonText would fail the static_assert in command().
 */
#include "bridge/command_table.hpp"
#include "commands/csv_export.hpp"
#include "commands/log_export.hpp"
#include "commands/settings.hpp"
#include "lib/splash.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> core_command_rows()
{
    // Only export_logs is a Task, so calls sent after it can be answered before it is.
    static constexpr std::array rows{
        command<&log_frontend_event_command>("log_frontend_event"),
        command<&signal_app_ready>("signal_app_ready"),
        command<&export_logs>("export_logs", CommandMode::Task),
        command<&get_settings>("get_settings"),
        command<&set_setting>("set_setting"),
        command<&get_debug_mode>("get_debug_mode"),
        command<&set_debug_mode>("set_debug_mode"),
        command<&write_csv_export>("write_csv_export"),
    };
    return rows;
}

} // namespace orvanta
