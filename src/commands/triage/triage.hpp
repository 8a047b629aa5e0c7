#pragma once

#include "commands/support/record_shape.hpp"
#include "commands/findings/findings.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvanta {

// What the triage commands answer: a finding as the triage screen lists it, a history entry.
extern RecordShape const triage_finding_record;
extern RecordShape const triage_history_record;

struct SaveFindingTriageArgs {
    std::string finding_id;
    std::string triage_status; // the empty text: untriaged, stored as NULL
    std::optional<std::string> triage_priority;
    std::optional<std::string> triage_notes;
    std::optional<std::string> risk_note;
    std::optional<std::string> assignee_id;
    static constexpr auto fields = std::tuple{
        arg("findingId", &SaveFindingTriageArgs::finding_id),
        arg("triageStatus", &SaveFindingTriageArgs::triage_status),
        arg("triagePriority", &SaveFindingTriageArgs::triage_priority),
        arg("triageNotes", &SaveFindingTriageArgs::triage_notes),
        arg("riskNote", &SaveFindingTriageArgs::risk_note),
        arg("assigneeId", &SaveFindingTriageArgs::assignee_id),
    };
};

// The bulk bar's choices for many findings: each field absent is left as each finding has it; the empty
// text clears it (for the status: untriaged).
struct BulkSaveFindingTriageArgs {
    std::vector<std::string> finding_ids;
    std::optional<std::string> triage_status;
    std::optional<std::string> triage_priority;
    std::optional<std::string> assignee_id;
    static constexpr auto fields = std::tuple{
        arg("findingIds", &BulkSaveFindingTriageArgs::finding_ids),
        arg("triageStatus", &BulkSaveFindingTriageArgs::triage_status),
        arg("triagePriority", &BulkSaveFindingTriageArgs::triage_priority),
        arg("assigneeId", &BulkSaveFindingTriageArgs::assignee_id),
    };
};

// The scan's findings that are not deleted (dismissed ones included), highest effective severity
// first, then by original title.
Result<JsonText> get_triage_findings(AppState& state, GetFindingsArgs const& args);

// Replaces all five triage fields (an absent one clears its column), marks the finding reviewed, and
// records each change of status, priority and assignee in its history, all or nothing. An unknown
// finding changes nothing and is no error.
Result<void> save_finding_triage(AppState& state, SaveFindingTriageArgs const& args);

// For each finding in order, what save_finding_triage writes when given the chosen fields and the
// finding's stored values for the rest (notes and risk note always): the same history rows and the same
// columns. All in one transaction: a failure stores nothing. Unknown findings are passed over.
Result<void> bulk_save_finding_triage(AppState& state, BulkSaveFindingTriageArgs const& args);

// The finding's ten newest history events, newest first.
Result<JsonText> get_triage_history(AppState& state, SingleFindingArgs const& args);

} // namespace orvanta
