/*
 * Logs rows that report queries skip, as warnings, through one shared hook.
 */
#include "commands/reports/report_rows.hpp"

#include "logging/logger.hpp"

#include <string>

namespace orvanta {

void log_unreadable_report_row(std::string_view reason)
{
    log_event(LogLevel::Warn, target_reports, "Failed to parse row in report query: " + std::string(reason));
}

SkippedRowHook const& report_row_hook()
{
    // Static, so the returned reference stays valid after the call.
    static SkippedRowHook const hook = [](std::string_view reason) { log_unreadable_report_row(reason); };
    return hook;
}

} // namespace orvanta
