#include "bridge/command_table.hpp"
#include "commands/reports/engagement_report_data.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_validation.hpp"
#include "commands/reports/pdf_export.hpp"
#include "commands/reports/report_history.hpp"
#include "commands/reports/report_templates.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> reports_command_rows()
{
    static constexpr std::array rows{
        command<&get_report_data>("get_report_data", report_data_record),
        command<&get_engagement_report_data>("get_engagement_report_data", engagement_report_data_record),
        command<&validate_report_data>("validate_report_data", report_validation_record),
        command<&get_report_templates>("get_report_templates", report_template_record),
        command<&save_report_template>("save_report_template", report_template_record),
        command<&delete_report_template>("delete_report_template"),
        command<&get_executive_summary>("get_executive_summary"),
        command<&save_executive_summary>("save_executive_summary"),
        command<&open_report_preview>("open_report_preview"),
        command<&get_report_preview_html>("get_report_preview_html"),
        command<&save_report_history>("save_report_history", report_history_record),
        command<&get_report_history>("get_report_history", report_history_record),
        command<&get_report_history_stats>("get_report_history_stats", report_history_stats_record),
        command<&delete_report_history>("delete_report_history"),
        command<&clear_all_report_history>("clear_all_report_history"),
        command<&open_report_from_history>("open_report_from_history"),
        command<&show_report_in_folder>("show_report_in_folder"),
        // The print takes seconds to minutes: on a worker, so the page's other calls go on. Its save
        // dialog is still shown by the main loop.
        command<&export_report_pdf>("export_report_pdf", CommandMode::Task),
        // Answered on the command thread while the export it stops is still on its worker.
        command<&cancel_report_export>("cancel_report_export"),
    };
    return rows;
}

} // namespace orvanta
