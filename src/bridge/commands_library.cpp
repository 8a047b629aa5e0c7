#include "bridge/command_table.hpp"

namespace orvanta {

std::span<CommandEntry const> library_command_rows()
{
    return {};
}

} // namespace orvanta
