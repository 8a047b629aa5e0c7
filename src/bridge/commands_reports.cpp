#include "bridge/command_table.hpp"

namespace orvanta {

std::span<CommandEntry const> reports_command_rows()
{
    return {};
}

} // namespace orvanta
