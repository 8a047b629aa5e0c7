#include "bridge/command_table.hpp"
#include "commands/email/email_queue.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> email_command_rows()
{
    static constexpr std::array rows{
        command<&get_email_queue>("get_email_queue"),
        command<&save_finding_emailed>("save_finding_emailed"),
        command<&clear_sent_emails>("clear_sent_emails"),
        command<&clear_sent_emails_by_ids>("clear_sent_emails_by_ids"),
    };
    return rows;
}

} // namespace orvanta
