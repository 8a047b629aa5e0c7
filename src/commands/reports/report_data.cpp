#include "commands/reports/report_data.hpp"

#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_rows.hpp"
#include "db/database.hpp"
#include "db/page_cache.hpp"

#include <unordered_set>

namespace orvanta {

Result<JsonText> get_report_data(AppState& state, ReportDataArgs const& args)
{
    auto db = TRY(state.db.lock());
    // The statements read the scan's rows in index order, not table order, and the validation reads
    // the same table several times: with the default cache each page is decrypted again and again.
    LargerPageCache const cache(*db);
    auto const id = params(args.scan_id);

    auto scan = TRY(query_record(*db, report_scan_layout, "WHERE id = ?1", id));
    scan.update(TRY(query_record(*db, report_header_layout,
                                 "JOIN scan s ON s.engagement_id = e.id WHERE s.id = ?1", id)));

    auto findings = TRY(query_records(*db, report_finding_layout,
                                      std::string("WHERE f.scan_id = ?1") + reported_findings_clauses, id,
                                      report_row_hook()));
    std::unordered_set<std::string> listed;
    listed.reserve(findings.size());
    for (auto& finding : findings) {
        listed.insert(finding["id"].get<std::string>());
        finding = project_report_finding(finding);
    }

    // The links of the whole scan in one pass; those of dismissed and deleted findings stay out, so
    // every key names a listed finding.
    auto links = TRY(query_records(*db, report_link_layout, "WHERE h.scan_id = ?1 ORDER BY h.ip_address ASC",
                                   id, report_row_hook()));
    nlohmann::json finding_hosts = nlohmann::json::object();
    for (auto& link : links) {
        auto finding_id = link["findingId"].get<std::string>();
        if (!listed.contains(finding_id))
            continue;
        link.erase("findingId");
        finding_hosts[finding_id].push_back(std::move(link));
    }

    auto hosts = TRY(query_records(*db, report_host_layout, "WHERE scan_id = ?1 ORDER BY ip_address ASC", id,
                                   report_row_hook()));
    scan["dismissedCount"] = TRY(count_dismissed_findings(*db, args.scan_id));

    nlohmann::json report = nlohmann::json::object();
    report["scan"] = std::move(scan);
    report["findings"] = std::move(findings);
    report["findingHosts"] = std::move(finding_hosts);
    report["hosts"] = std::move(hosts);
    return to_json_text(report);
}

} // namespace orvanta
