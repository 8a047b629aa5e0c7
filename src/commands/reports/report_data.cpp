/*
 * Composes one scan's report as a single JSON text from a run of queries made under one hold of
 * the database lock. The findings are read first because their ids decide which host links are
 * kept. Links are collected as slices of one shared text and then written out by finding, and the
 * hosts and the dismissed count follow before the pieces are joined.
 */
#include "commands/reports/report_data.hpp"

#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_rows.hpp"
#include "db/database.hpp"

#include <string>

namespace orvanta {

Result<JsonText> get_report_data(AppState& state, ReportDataArgs const& args)
{
    // Held until the function returns, so no other user of this lock can change the data between
    // the queries.
    auto db = TRY(state.db.lock());
    auto const id = params(args.scan_id);

    auto scan = TRY(query_record(*db, report_scan_layout, "WHERE id = ?1", id));
    scan.update(TRY(query_record(*db, report_header_layout,
                                 "JOIN scan s ON s.engagement_id = e.id WHERE s.id = ?1", id)));

    // The lists are written straight from the rows into the answer's text: a JSON tree of tens of
    // thousands of records costs several times the queries to build, write and free.
    std::string findings = "[";
    ReportLinkGroups groups;
    auto const finding_id = static_cast<int>(report_finding_layout.index_of("id"));
    auto const add_finding = [&](Statement const& row) -> Result<void> {
        TRY(append_array_element(
            findings, [&](std::string& out) { return report_finding_projection.append_row(row, out); }));
        // Even a finding without links gets a group, since the link pass takes a missing group to
        // mean an unlisted finding. A row that fails above returns before this, so its links are
        // dropped as well.
        groups.try_emplace(std::string(TRY(row.optional_text_view(finding_id)).value_or("")));
        return {};
    };
    TRY(query_record_rows(*db, report_finding_layout,
                          std::string("WHERE f.scan_id = ?1") + reported_findings_clauses, id, add_finding,
                          report_row_hook()));
    findings += ']';

    // The links of the whole scan in one pass; those of dismissed and deleted findings stay out, so
    // every key names a listed finding.
    std::string link_texts;
    auto const link_finding = static_cast<int>(report_link_layout.index_of("findingId"));
    auto const add_link = [&](Statement const& row) -> Result<void> {
        // Slices are offsets, not pointers, because the text may move as it grows. With 120 bytes
        // present and a link of 80, the slice is {120, 80}; if the finding is not listed, the text
        // is cut back to 120.
        auto const start = link_texts.size();
        TRY(report_link_projection.append_row(row, link_texts));
        auto const group = groups.find(TRY(row.optional_text_view(link_finding)).value_or(""));
        if (group != groups.end())
            group->second.push_back({start, link_texts.size() - start});
        else
            link_texts.resize(start);
        return {};
    };
    TRY(query_record_rows(*db, report_link_layout, "WHERE h.scan_id = ?1 ORDER BY h.ip_address ASC", id,
                          add_link, report_row_hook()));
    // Findings that received no link are dropped here, so they have no key in the answer.
    std::erase_if(groups, [](auto const& group) { return group.second.empty(); });
    std::string finding_hosts;
    // An estimate that spares regrowth: 1000 bytes of links in 3 groups reserve 1000 + 144 + 2 =
    // 1146. A longer result still fits, as the string grows.
    finding_hosts.reserve(link_texts.size() + groups.size() * 48 + 2);
    append_finding_hosts(groups, link_texts, finding_hosts);

    std::string hosts = "[";
    TRY(query_record_rows(
        *db, report_host_layout, "WHERE scan_id = ?1 ORDER BY ip_address ASC", id,
        [&](Statement const& row) {
            return append_array_element(
                hosts, [&](std::string& out) { return report_host_layout.append_row(row, out); });
        },
        report_row_hook()));
    hosts += ']';
    // Must be set before the scan is turned into text below.
    scan["dismissedCount"] = TRY(count_dismissed_findings(*db, args.scan_id));

    return JsonText{report_document({{"scan", to_json_text(scan).text},
                                     {"findings", std::move(findings)},
                                     {"findingHosts", std::move(finding_hosts)},
                                     {"hosts", std::move(hosts)}})};
}

} // namespace orvanta
