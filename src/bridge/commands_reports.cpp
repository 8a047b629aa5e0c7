#include "bridge/command_table.hpp"
#include "commands/reports/engagement_report_data.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_validation.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> reports_command_rows()
{
    static constexpr std::array rows{
        command<&get_report_data>("get_report_data"),
        command<&get_engagement_report_data>("get_engagement_report_data"),
        command<&validate_report_data>("validate_report_data"),
    };
    return rows;
}

} // namespace orvanta
