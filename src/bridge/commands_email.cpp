/*
 * Binds the e-mail queue and SMTP bodies to page names. The queue rows run in turn on the command
 * thread, while the two Task rows each get their own thread, so a slow mail server does not hold
 * up later calls.
 */
#include "bridge/command_table.hpp"
#include "commands/email/email_queue.hpp"
#include "commands/email/smtp_commands.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> email_command_rows()
{
    static constexpr std::array rows{
        command<&get_email_queue>("get_email_queue", email_queue_item_record),
        command<&save_finding_emailed>("save_finding_emailed"),
        command<&clear_sent_emails>("clear_sent_emails"),
        command<&clear_sent_emails_by_ids>("clear_sent_emails_by_ids"),
        command<&send_triage_email>("send_triage_email", CommandMode::Task),
        command<&test_smtp_connection>("test_smtp_connection", CommandMode::Task),
    };
    return rows;
}

} // namespace orvanta
