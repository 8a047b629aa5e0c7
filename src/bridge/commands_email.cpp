#include "bridge/command_table.hpp"
#include "commands/email/smtp_commands.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> email_command_rows()
{
    static constexpr std::array rows{
        command<&send_triage_email>("send_triage_email", CommandMode::Task),
        command<&test_smtp_connection>("test_smtp_connection", CommandMode::Task),
    };
    return rows;
}

} // namespace orvanta
