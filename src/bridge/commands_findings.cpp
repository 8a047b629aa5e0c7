/*
 * Binds the finding bodies to page names; the three reads answer JSON and name its record, the
 * writes do not.
 */
#include "bridge/command_table.hpp"
#include "commands/findings/findings.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> findings_command_rows()
{
    // The argument keys come from each body's argument struct, so renaming a key there changes
    // what the page must send, with no edit here.
    static constexpr std::array rows{
        command<&get_findings>("get_findings", finding_summary_record),
        command<&get_finding>("get_finding", finding_detail_record),
        command<&update_finding>("update_finding"),
        command<&dismiss_finding>("dismiss_finding"),
        command<&undismiss_finding>("undismiss_finding"),
        command<&save_finding_notes>("save_finding_notes"),
        command<&mark_finding_reviewed>("mark_finding_reviewed"),
        command<&bulk_update_findings>("bulk_update_findings"),
        command<&get_scan_comparison>("get_scan_comparison", scan_comparison_record),
    };
    return rows;
}

} // namespace orvanta
