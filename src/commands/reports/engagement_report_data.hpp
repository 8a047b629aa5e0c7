#pragma once

#include "commands/support/record_shape.hpp"
#include "commands/support/json_records.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orvanta {

// What get_engagement_report_data answers: the report data, `multiScan` and the scans' ids and names.
extern RecordShape const engagement_report_data_record;

struct EngagementReportDataArgs {
    std::string engagement_id;
    std::optional<std::vector<std::string>> scan_ids; // absent or empty: every scan of the engagement
    static constexpr auto fields = std::tuple{
        arg("engagementId", &EngagementReportDataArgs::engagement_id),
        arg("scanIds", &EngagementReportDataArgs::scan_ids),
    };
};

// The report data of several scans of one engagement, in the shape of one scan's (plus `multiScan` and
// `scanNames`): the findings of the selected scans merged per plugin id, their links pooled without
// repeats, the hosts once per address. The scans are the engagement's that are not deleted, oldest
// first, narrowed to `scanIds` when it names any; "No scans found for this engagement" when none is
// left.
Result<JsonText> get_engagement_report_data(AppState& state, EngagementReportDataArgs const& args);

// The findings merged per plugin id, in order of first appearance, with the ids merged into each (its
// own first). A finding without a plugin id stays on its own. Each finding is a row of
// report_finding_layout as values.
struct MergedFindings {
    std::vector<RecordValues> findings;
    std::unordered_map<std::string, std::vector<std::string>> members;
};

// Merges finding rows (as the findings query yields them, highest effective severity first): a
// merged finding keeps the first finding's id and texts, unless a later one has a strictly higher
// effective severity and so becomes the representative under that id; it takes the first consultant
// override of each kind met, the highest CVSS score with its own vector, the union of the CVE
// identifiers (sorted, ", "-joined) and the earliest creation time.
MergedFindings merge_findings_by_plugin(std::vector<RecordValues> findings);

} // namespace orvanta
