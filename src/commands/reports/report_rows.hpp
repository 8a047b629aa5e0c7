#pragma once

#include "commands/support/json_records.hpp"

#include <string_view>

namespace orvanta {

inline constexpr char const* target_reports = "orvanta_report_lib::commands::reports";

// Logs a report-data or report-history row that a list query left out, with the reason, so a
// report that is missing a row says why in the log.
void log_unreadable_report_row(std::string_view reason);

// The hook that the report list queries hand to query_records.
SkippedRowHook const& report_row_hook();

} // namespace orvanta
