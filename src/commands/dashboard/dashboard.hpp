#pragma once

// The figures of the dashboard and of one engagement, computed on the spot from the database.
//
// The findings that count are the live ones: not deleted and not dismissed, under their effective
// severity (the consultant's when set, else the scanner's). Counts of rows are not limited to rows
// whose parents are live, except where a figure says "of the engagement's scans".

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

// What the dashboard commands answer: the dashboard's figures, an engagement's summary.
extern RecordShape const dashboard_stats_record;
extern RecordShape const engagement_summary_record;

struct EngagementSummaryArgs {
    std::string engagement_id;
    static constexpr auto fields = std::tuple{
        arg("engagementId", &EngagementSummaryArgs::engagement_id),
    };
};

// Counts of clients, engagements, scans and findings, findings by severity and triage status, the
// e-mail queue, the newest scans and the recent activity (e-mails sent, scans imported).
Result<JsonText> get_dashboard_stats(AppState& state);

// The engagement's live scans: their findings by severity and review, their hosts, and the severity
// summary of the newest and second-newest scan. An unknown engagement gives zeros.
Result<JsonText> get_engagement_summary(AppState& state, EngagementSummaryArgs const& args);

} // namespace orvanta
