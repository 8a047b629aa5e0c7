/*
 * Binds the engagement bodies to page names, all in Sync mode.
 */
#include "bridge/command_table.hpp"
#include "commands/engagements/engagements.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> engagements_command_rows()
{
    // A row with a record compiles only if its body returns JsonText, plain or in a Result; a row
    // without one compiles only if it does not.
    static constexpr std::array rows{
        command<&get_engagements>("get_engagements", engagement_record),
        command<&create_engagement>("create_engagement"),
        command<&update_engagement>("update_engagement", engagement_record),
        command<&save_engagement_notes>("save_engagement_notes"),
        command<&update_engagement_status>("update_engagement_status", engagement_record),
        command<&delete_engagement>("delete_engagement"),
    };
    return rows;
}

} // namespace orvanta
