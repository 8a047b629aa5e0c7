#pragma once

// The fields of a finding as the triage screen and the e-mail queue both show it, over `finding f`
// left-joined to its host links `fh` and grouped by finding.

#include "commands/support/json_records.hpp"

#include <array>

namespace orvanta {

inline constexpr std::array<RecordField, 18> triage_finding_fields{{
    {"id", "f.id", ColumnKind::Text},
    {"scanId", "f.scan_id", ColumnKind::Text},
    {"originalTitle", "f.original_title", ColumnKind::OptionalText},
    {"consultantTitle", "f.consultant_title", ColumnKind::OptionalText},
    {"originalSeverity", "f.original_severity", ColumnKind::Integer},
    {"consultantSeverity", "f.consultant_severity", ColumnKind::OptionalInteger},
    {"triageStatus", "f.triage_status", ColumnKind::OptionalText},
    {"triagePriority", "f.triage_priority", ColumnKind::OptionalText},
    {"triageNotes", "f.triage_notes", ColumnKind::OptionalText},
    {"riskNote", "f.risk_note", ColumnKind::OptionalText},
    {"emailedAt", "f.emailed_at", ColumnKind::OptionalText},
    {"emailedBy", "f.emailed_by", ColumnKind::OptionalText},
    {"emailedTo", "f.emailed_to", ColumnKind::OptionalText},
    {"isDismissed", "f.is_dismissed", ColumnKind::Flag},
    {"isReviewed", "f.is_reviewed", ColumnKind::Flag},
    {"affectedHostCount", "COUNT(fh.id) AS host_count", ColumnKind::Integer},
    {"pluginId", "f.plugin_id", ColumnKind::OptionalText},
    {"assigneeId", "f.assignee_id", ColumnKind::OptionalText},
}};

} // namespace orvanta
