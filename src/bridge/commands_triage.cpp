/*
 * Binds the triage bodies to page names, all Sync, so a history read sent after a save runs once
 * that save is done.
 */
#include "bridge/command_table.hpp"
#include "commands/triage/triage.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> triage_command_rows()
{
    static constexpr std::array rows{
        command<&get_triage_findings>("get_triage_findings", triage_finding_record),
        command<&save_finding_triage>("save_finding_triage"),
        command<&bulk_save_finding_triage>("bulk_save_finding_triage"),
        command<&get_triage_history>("get_triage_history", triage_history_record),
    };
    return rows;
}

} // namespace orvanta
