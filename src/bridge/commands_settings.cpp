/*
 * Binds settings, debug mode and front-end logging to page names. Only get_settings answers JSON;
 * the others must return another result kind to compile.
 */
#include "bridge/command_table.hpp"
#include "commands/settings/settings.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> settings_command_rows()
{
    static constexpr std::array rows{
        command<&log_frontend_event_command>("log_frontend_event"),
        command<&get_settings>("get_settings", settings_record),
        command<&set_setting>("set_setting"),
        command<&get_debug_mode>("get_debug_mode"),
        command<&set_debug_mode>("set_debug_mode"),
    };
    return rows;
}

} // namespace orvanta
