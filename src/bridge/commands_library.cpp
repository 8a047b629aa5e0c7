/*
 * Binds the finding library's bodies to page names, all in Sync mode.
 */
#include "bridge/command_table.hpp"
#include "commands/library/library.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> library_command_rows()
{
    // Several rows share library_finding_record: it describes one element when the answer is a
    // list and the whole answer otherwise, so changing it affects what each of these rows
    // declares.
    static constexpr std::array rows{
        command<&get_library_findings>("get_library_findings", library_finding_record),
        command<&get_library_finding>("get_library_finding", library_finding_record),
        command<&get_library_categories>("get_library_categories", library_categories_record),
        command<&create_library_finding>("create_library_finding", library_finding_record),
        command<&update_library_finding>("update_library_finding"),
        command<&delete_library_finding>("delete_library_finding"),
        command<&save_finding_to_library>("save_finding_to_library", library_finding_record),
        command<&add_library_finding_to_scan>("add_library_finding_to_scan", custom_finding_record),
    };
    return rows;
}

} // namespace orvanta
