#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvanta {

// What validate_report_data answers: whether the data is valid, its errors and warnings, and what
// was checked.
extern RecordShape const report_validation_record;

struct ValidateReportDataArgs {
    std::optional<std::string> scan_id;
    std::optional<std::string> engagement_id;
    std::optional<std::vector<std::string>> scan_ids;
    static constexpr auto fields = std::tuple{
        arg("scanId", &ValidateReportDataArgs::scan_id),
        arg("engagementId", &ValidateReportDataArgs::engagement_id),
        arg("scanIds", &ValidateReportDataArgs::scan_ids),
    };
};

// Checks the stored data of the scans a report would be made of: `scanId` alone; otherwise the
// engagement's `scanIds` as given, or every scan of the engagement that is not deleted when the list
// is missing or empty. Answers the errors that block a report, the warnings the user may accept and
// what was checked. Reads only.
Result<JsonText> validate_report_data(AppState& state, ValidateReportDataArgs const& args);

} // namespace orvanta
