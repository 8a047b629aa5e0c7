/*
 * Binds the scan bodies and the Nessus parse and import to page names. Both Nessus rows are Sync,
 * so the page's later calls wait until they finish.
 */
#include "bridge/command_table.hpp"
#include "commands/scans/scans.hpp"
#include "commands/scans/nessus_import.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> scans_command_rows()
{
    static constexpr std::array rows{
        command<&get_scans>("get_scans", scan_record),
        command<&update_scan_name>("update_scan_name"),
        command<&delete_scan>("delete_scan"),
        command<&parse_nessus_file>("parse_nessus_file", parsed_scan_record),
        command<&import_nessus_scan>("import_nessus_scan"),
    };
    return rows;
}

} // namespace orvanta
