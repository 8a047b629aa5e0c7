#pragma once

// The pieces that the report-data commands and the report-data validation share: the record layouts of
// the report's rows, the numbered IN lists of scan ids and the two single-value counts.

#include "commands/support/json_records.hpp"
#include "commands/support/record_shape.hpp"
#include "core/result.hpp"
#include "db/database.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

// A finding record as the report lists it: every key but `scanId` (the ReportFinding members).
extern RecordProjection const report_finding_projection;
// A host link as the report lists it: every key but `findingId`.
extern RecordProjection const report_link_projection;

// What a report's data holds, for one scan or merged over several: the scan block (the scan, its
// engagement and client, `dismissedCount`), the findings, their host links by finding id, the hosts.
extern RecordShape const report_data_record;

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

// Where one record's JSON text lies in a buffer of such texts.
struct TextSpan {
    std::size_t offset;
    std::size_t size;
};

// The links of the report's findings by finding id, each as its JSON text in one buffer, in the order
// they are listed; the map's order is the JSON writer's order of keys.
using ReportLinkGroups = std::map<std::string, std::vector<TextSpan>, std::less<>>;

// `{…}` of the groups: each finding id with the array of its links, whose texts lie in `texts`.
void append_finding_hosts(ReportLinkGroups const& groups, std::string_view texts, std::string& out);

// Appends one more element to the JSON array being written in `array` (which holds at least its
// "["), written by `write(out) -> Result<void>`; a failed write leaves the array as it was.
template <class Write>
Result<void> append_array_element(std::string& array, Write&& write)
{
    auto const start = array.size();
    if (array.back() != '[')
        array += ',';
    auto written = write(array);
    if (!written)
        array.resize(start);
    return written;
}

// The report's document from its members, each already written as JSON text: the keys in the JSON
// writer's order whatever the order given.
std::string report_document(std::vector<std::pair<char const*, std::string>> members);

// Dismissed findings of one scan that are not deleted.
Result<std::int64_t> count_dismissed_findings(Database& db, std::string_view scan_id);

// 1 when the finding carries any consultant override (title, description, solution, severity), else 0;
// the deleted and dismissed flags are not looked at.
Result<std::int64_t> count_finding_overrides(Database& db, std::string_view finding_id);

// The host filter of a report over several scans: a host without an address (missing, not a text or
// empty) always passes; otherwise only the first host seen with that exact address text.
bool first_host_per_ip(nlohmann::json const& host, std::unordered_set<std::string>& seen);
// The same for a host's address as read (an empty one is no address).
bool first_host_per_ip(std::string_view address, std::unordered_set<std::string>& seen);

} // namespace orvanta
