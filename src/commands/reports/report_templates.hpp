#pragma once

// The small services of the report screens: the template catalogue, the executive summary of a scan
// and the preview slot that holds the last composed report for the preview screen.

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

// What the template commands answer: a report template.
extern RecordShape const report_template_record;

struct SaveReportTemplateArgs {
    std::string name;
    std::string description;
    std::string template_type;
    std::string config;
    static constexpr auto fields = std::tuple{
        arg("name", &SaveReportTemplateArgs::name),
        arg("description", &SaveReportTemplateArgs::description),
        arg("templateType", &SaveReportTemplateArgs::template_type),
        arg("config", &SaveReportTemplateArgs::config),
    };
};

struct TemplateIdArgs {
    std::string template_id;
    static constexpr auto fields = std::tuple{
        arg("templateId", &TemplateIdArgs::template_id),
    };
};

struct ExecutiveSummaryArgs {
    std::string scan_id;
    static constexpr auto fields = std::tuple{
        arg("scanId", &ExecutiveSummaryArgs::scan_id),
    };
};

struct SaveExecutiveSummaryArgs {
    std::string scan_id;
    std::string summary;
    static constexpr auto fields = std::tuple{
        arg("scanId", &SaveExecutiveSummaryArgs::scan_id),
        arg("summary", &SaveExecutiveSummaryArgs::summary),
    };
};

struct ReportPreviewArgs {
    std::string html_content;
    static constexpr auto fields = std::tuple{
        arg("htmlContent", &ReportPreviewArgs::html_content),
    };
};

// Built-in templates first, each group by name.
Result<JsonText> get_report_templates(AppState& state);
// Stores a custom template as given; answers its record.
Result<JsonText> save_report_template(AppState& state, SaveReportTemplateArgs const& args);
// Deletes a custom template; a built-in one is refused.
Result<void> delete_report_template(AppState& state, TemplateIdArgs const& args);

// The scan's summary as plain text; the empty text when none was ever written.
Result<std::string> get_executive_summary(AppState& state, ExecutiveSummaryArgs const& args);
// Stores the summary exactly as given and stamps the scan; an unknown scan changes nothing.
Result<void> save_executive_summary(AppState& state, SaveExecutiveSummaryArgs const& args);

// Replaces the kept preview; only the last one is kept, in memory only.
Result<void> open_report_preview(AppState& state, ReportPreviewArgs const& args);
// The kept preview; the empty text before the first one.
Result<std::string> get_report_preview_html(AppState& state);

} // namespace orvanta
