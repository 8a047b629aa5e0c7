/*
 * Binds two statistics queries, each answering JSON whose shape is given by the record named in
 * its row.
 */
#include "bridge/command_table.hpp"
#include "commands/dashboard/dashboard.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> dashboard_command_rows()
{
    static constexpr std::array rows{
        command<&get_dashboard_stats>("get_dashboard_stats", dashboard_stats_record),
        command<&get_engagement_summary>("get_engagement_summary", engagement_summary_record),
    };
    return rows;
}

} // namespace orvanta
