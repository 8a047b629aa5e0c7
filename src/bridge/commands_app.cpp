/*
 * Binds signal_app_ready as a Sync row, the mode used when none is given.
 */
#include "bridge/command_table.hpp"
#include "commands/app/splash.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> app_command_rows()
{
    static constexpr std::array rows{
        command<&signal_app_ready>("signal_app_ready"),
    };
    return rows;
}

} // namespace orvanta
