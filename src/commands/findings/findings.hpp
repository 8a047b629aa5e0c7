#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvanta {

// What the finding commands answer: a finding in a list, a finding in full with its affected hosts,
// the comparison of an engagement's two newest scans.
extern RecordShape const finding_summary_record;
extern RecordShape const finding_detail_record;
extern RecordShape const scan_comparison_record;

struct GetFindingsArgs {
    std::string scan_id;
    static constexpr auto fields = std::tuple{
        arg("scanId", &GetFindingsArgs::scan_id),
    };
};

struct SingleFindingArgs {
    std::string finding_id;
    static constexpr auto fields = std::tuple{
        arg("findingId", &SingleFindingArgs::finding_id),
    };
};

struct UpdateFindingArgs {
    std::string finding_id;
    std::optional<std::string> consultant_title;
    std::optional<std::string> consultant_description;
    std::optional<std::string> consultant_solution;
    std::optional<std::int64_t> consultant_severity;
    static constexpr auto fields = std::tuple{
        arg("findingId", &UpdateFindingArgs::finding_id),
        arg("consultantTitle", &UpdateFindingArgs::consultant_title),
        arg("consultantDescription", &UpdateFindingArgs::consultant_description),
        arg("consultantSolution", &UpdateFindingArgs::consultant_solution),
        arg("consultantSeverity", &UpdateFindingArgs::consultant_severity),
    };
};

struct DismissFindingArgs {
    std::string finding_id;
    std::optional<std::string> rationale;
    static constexpr auto fields = std::tuple{
        arg("findingId", &DismissFindingArgs::finding_id),
        arg("rationale", &DismissFindingArgs::rationale),
    };
};

struct SaveFindingNotesArgs {
    std::string finding_id;
    std::optional<std::string> notes;
    static constexpr auto fields = std::tuple{
        arg("findingId", &SaveFindingNotesArgs::finding_id),
        arg("notes", &SaveFindingNotesArgs::notes),
    };
};

struct BulkUpdateFindingsArgs {
    std::vector<std::string> finding_ids;
    std::string action;
    std::optional<std::string> value;
    static constexpr auto fields = std::tuple{
        arg("findingIds", &BulkUpdateFindingsArgs::finding_ids),
        arg("action", &BulkUpdateFindingsArgs::action),
        arg("value", &BulkUpdateFindingsArgs::value),
    };
};

struct ScanComparisonArgs {
    std::string engagement_id;
    static constexpr auto fields = std::tuple{
        arg("engagementId", &ScanComparisonArgs::engagement_id),
    };
};

// The findings of one scan that are not deleted (dismissed ones included), highest original severity
// first, then by plugin name.
Result<JsonText> get_findings(AppState& state, GetFindingsArgs const& args);
// One finding in full with its affected hosts; "Query returned no rows" for an unknown id.
Result<JsonText> get_finding(AppState& state, SingleFindingArgs const& args);

// Replaces all four consultant overrides (an absent one clears its override).
Result<void> update_finding(AppState& state, UpdateFindingArgs const& args);
// Dismisses with the rationale and clears the reviewed mark.
Result<void> dismiss_finding(AppState& state, DismissFindingArgs const& args);
// Takes the dismissal and its rationale away; the reviewed mark stays as it is.
Result<void> undismiss_finding(AppState& state, SingleFindingArgs const& args);
Result<void> save_finding_notes(AppState& state, SaveFindingNotesArgs const& args);
// Turns the reviewed mark over; "Query returned no rows" for an unknown id.
Result<void> mark_finding_reviewed(AppState& state, SingleFindingArgs const& args);

// One action ("mark_reviewed", "dismiss", "reset", "change_severity") on every listed finding, all or
// nothing.
Result<void> bulk_update_findings(AppState& state, BulkUpdateFindingsArgs const& args);

// Sorts the findings of the engagement's two newest scans into new, persistent and remediated, by
// plugin id.
Result<JsonText> get_scan_comparison(AppState& state, ScanComparisonArgs const& args);

// The integer rule of the severity value of a bulk change: an optional sign, then ASCII digits only.
// The failures carry the parser texts the page shows.
Result<std::int64_t> parse_bulk_severity(std::string_view text);

} // namespace orvanta
