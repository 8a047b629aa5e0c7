#include "bridge/dispatcher.hpp"
#include "commands/settings.hpp"
#include "lib/splash.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> command_table()
{
    static constexpr std::array table{
        command<&log_frontend_event_command>("log_frontend_event"),
        command<&signal_app_ready>("signal_app_ready"),
    };
    return table;
}

} // namespace orvanta
