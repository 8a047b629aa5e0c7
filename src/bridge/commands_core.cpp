#include "bridge/command_table.hpp"
#include "commands/settings.hpp"
#include "lib/splash.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> core_command_rows()
{
    static constexpr std::array rows{
        command<&log_frontend_event_command>("log_frontend_event"),
        command<&signal_app_ready>("signal_app_ready"),
    };
    return rows;
}

} // namespace orvanta
