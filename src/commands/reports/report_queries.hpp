#pragma once

// The pieces that the report-data commands and the report-data validation share: the record layouts of
// the report's rows, the numbered IN lists of scan ids and the two single-value counts.

#include "commands/support/json_records.hpp"
#include "core/result.hpp"
#include "db/database.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvanta {

// id, name, counters and creation time of one scan, under the keys of the report's scan block.
extern RecordLayout const report_scan_layout;
// The engagement and client members of the report's scan block; FROM engagement e JOIN client c.
extern RecordLayout const report_header_layout;
// A finding as the report reads it: the ReportFinding keys and `scanId`; FROM finding f.
extern RecordLayout const report_finding_layout;
// One affected-host link with its finding id under `findingId`; FROM finding_host fh JOIN host h.
extern RecordLayout const report_link_layout;
// One host of a scan's inventory; FROM host.
extern RecordLayout const report_host_layout;

// What follows the scan condition of a report's findings query: the findings that are neither dismissed
// nor deleted, highest effective severity first, then by plugin name (a null name first).
inline constexpr char const* reported_findings_clauses =
    " AND f.is_dismissed = 0 AND f.is_deleted = 0 "
    "ORDER BY COALESCE(f.consultant_severity, f.original_severity) DESC, f.plugin_name ASC";

// "?first,?first+1,…,?last": the slots of an IN list; empty when first > last.
std::string numbered_placeholders(std::size_t first, std::size_t last);

// Binds the ids as texts to ?1, ?2, … in order, `times` times over (an IN list used twice in one
// statement continues the numbering). The ids are referred to, not copied.
class TextListParams {
public:
    explicit TextListParams(std::span<std::string const> ids, int times = 1) : ids_(ids), times_(times) {}
    Result<void> operator()(Statement& statement) const;

private:
    std::span<std::string const> ids_;
    int times_;
};

// The ReportFinding members of a finding record, in a new object (null for a missing one); `scanId`
// and anything else is left behind.
nlohmann::json project_report_finding(nlohmann::json const& finding);

// Dismissed findings of one scan that are not deleted.
Result<std::int64_t> count_dismissed_findings(Database& db, std::string_view scan_id);

// 1 when the finding carries any consultant override (title, description, solution, severity), else 0;
// the deleted and dismissed flags are not looked at.
Result<std::int64_t> count_finding_overrides(Database& db, std::string_view finding_id);

// The host filter of a report over several scans: a host without an address (missing, not a text or
// empty) always passes; otherwise only the first host seen with that exact address text.
bool first_host_per_ip(nlohmann::json const& host, std::unordered_set<std::string>& seen);

} // namespace orvanta
