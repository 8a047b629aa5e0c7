#include "bridge/command_table.hpp"

namespace orvanta {

std::span<CommandEntry const> triage_command_rows()
{
    return {};
}

} // namespace orvanta
