#include "bridge/command_table.hpp"
#include "commands/reports/pdf_export.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> reports_command_rows()
{
    static constexpr std::array rows{
        command<&export_report_pdf>("export_report_pdf"),
    };
    return rows;
}

} // namespace orvanta
