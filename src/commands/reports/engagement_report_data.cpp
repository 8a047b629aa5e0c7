#include "commands/reports/engagement_report_data.hpp"

#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_rows.hpp"
#include "db/database.hpp"
#include "db/page_cache.hpp"

#include <array>
#include <set>
#include <string_view>
#include <unordered_set>

namespace orvanta {
namespace {

constexpr std::array<char const*, 4> override_keys{"consultantTitle", "consultantDescription",
                                                   "consultantSolution", "consultantSeverity"};
// What a merged finding combines from all of its duplicates, whichever of them represents it.
constexpr std::array<char const*, 4> combined_keys{"createdAt", "cvssScore", "cvssVector", "cveReferences"};

std::string text_or_empty(nlohmann::json const& record, char const* key)
{
    auto const found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

nlohmann::json value_or_null(nlohmann::json const& record, char const* key)
{
    auto const found = record.find(key);
    return found != record.end() ? *found : nlohmann::json();
}

bool is_null_or_missing(nlohmann::json const& record, char const* key)
{
    auto const found = record.find(key);
    return found == record.end() || found->is_null();
}

std::int64_t effective_severity(nlohmann::json const& finding)
{
    for (char const* key : {"consultantSeverity", "originalSeverity"}) {
        auto const found = finding.find(key);
        if (found != finding.end() && found->is_number_integer())
            return found->get<std::int64_t>();
    }
    return 0;
}

double score_or_zero(nlohmann::json const& finding)
{
    auto const found = finding.find("cvssScore");
    return found != finding.end() && found->is_number() ? found->get<double>() : 0.0;
}

void add_cve_identifiers(std::string_view list, std::set<std::string>& identifiers)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    while (!list.empty()) {
        auto const comma = list.find(',');
        auto piece = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        auto const first = piece.find_first_not_of(blanks);
        if (first == std::string_view::npos)
            continue;
        piece = piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
        identifiers.emplace(piece);
    }
}

// Folds the duplicate `later` into the merged finding `merged`, whose id is `merged_id`.
void fold_duplicate(nlohmann::json& merged, std::string const& merged_id, nlohmann::json const& later)
{
    if (effective_severity(later) > effective_severity(merged)) {
        std::array<nlohmann::json, override_keys.size()> overrides;
        std::array<nlohmann::json, combined_keys.size()> combined;
        for (std::size_t i = 0; i < override_keys.size(); ++i)
            overrides[i] = value_or_null(merged, override_keys[i]);
        for (std::size_t i = 0; i < combined_keys.size(); ++i)
            combined[i] = value_or_null(merged, combined_keys[i]);
        merged = later;
        merged["id"] = merged_id;
        for (std::size_t i = 0; i < override_keys.size(); ++i) {
            if (is_null_or_missing(merged, override_keys[i]) && !overrides[i].is_null())
                merged[override_keys[i]] = std::move(overrides[i]);
        }
        for (std::size_t i = 0; i < combined_keys.size(); ++i)
            merged[combined_keys[i]] = std::move(combined[i]);
    }

    for (char const* key : override_keys) {
        if (is_null_or_missing(merged, key) && !is_null_or_missing(later, key))
            merged[key] = later[key];
    }

    // The vector belongs to its score, so the two move together.
    if (score_or_zero(later) > score_or_zero(merged)) {
        merged["cvssScore"] = value_or_null(later, "cvssScore");
        merged["cvssVector"] = value_or_null(later, "cvssVector");
    }

    std::set<std::string> identifiers;
    add_cve_identifiers(text_or_empty(merged, "cveReferences"), identifiers);
    add_cve_identifiers(text_or_empty(later, "cveReferences"), identifiers);
    if (!identifiers.empty()) {
        std::string joined;
        for (auto const& identifier : identifiers)
            joined += (joined.empty() ? "" : ", ") + identifier;
        merged["cveReferences"] = std::move(joined);
    }

    auto const later_created = text_or_empty(later, "createdAt");
    auto const merged_created = text_or_empty(merged, "createdAt");
    if (!later_created.empty() && (merged_created.empty() || later_created < merged_created))
        merged["createdAt"] = later_created;
}

} // namespace

MergedFindings merge_findings_by_plugin(nlohmann::json findings)
{
    MergedFindings merged;
    std::unordered_map<std::string, std::size_t> by_plugin;
    for (auto& finding : findings) {
        auto const plugin = text_or_empty(finding, "pluginId");
        auto id = text_or_empty(finding, "id");
        if (!plugin.empty()) {
            auto const [at, first] = by_plugin.try_emplace(plugin, merged.findings.size());
            if (!first) {
                auto& representative = merged.findings[at->second];
                auto const representative_id = text_or_empty(representative, "id");
                merged.members[representative_id].push_back(std::move(id));
                fold_duplicate(representative, representative_id, finding);
                continue;
            }
        }
        merged.members[id] = {id};
        merged.findings.push_back(std::move(finding));
    }
    return merged;
}

nlohmann::json merged_links(std::vector<std::string> const& members,
                            std::unordered_map<std::string, std::vector<nlohmann::json>> const& links)
{
    nlohmann::json list = nlohmann::json::array();
    std::unordered_set<std::string> seen;
    for (auto const& member : members) {
        auto const found = links.find(member);
        if (found == links.end())
            continue;
        for (auto const& link : found->second) {
            auto key = text_or_empty(link, "ipAddress") + ':' + text_or_empty(link, "port") + ':' +
                       text_or_empty(link, "protocol");
            if (seen.insert(std::move(key)).second)
                list.push_back(link);
        }
    }
    return list;
}

Result<JsonText> get_engagement_report_data(AppState& state, EngagementReportDataArgs const& args)
{
    auto db = TRY(state.db.lock());
    // The statements read the scan's rows in index order, not table order, and the validation reads
    // the same table several times: with the default cache each page is decrypted again and again.
    LargerPageCache const cache(*db);
    auto const engagement = params(args.engagement_id);
    auto const header = TRY(query_record(*db, report_header_layout, "WHERE e.id = ?1", engagement));
    auto const scans = TRY(query_records(
        *db, report_scan_layout, "WHERE engagement_id = ?1 AND is_deleted = 0 ORDER BY created_at ASC",
        engagement, report_row_hook()));

    // The selected scans stay in the engagement's order, oldest first, whatever the order of scanIds.
    std::unordered_set<std::string> wanted;
    if (args.scan_ids)
        wanted.insert(args.scan_ids->begin(), args.scan_ids->end());
    std::vector<std::string> ids;
    nlohmann::json scan_names = nlohmann::json::array();
    nlohmann::json const* newest = nullptr;
    std::int64_t host_count = 0;
    for (auto const& scan : scans) {
        auto const& id = scan["scanId"].get_ref<std::string const&>();
        if (!wanted.empty() && !wanted.contains(id))
            continue;
        ids.push_back(id);
        scan_names.push_back(nlohmann::json{{"id", id}, {"name", scan["scanName"]}});
        host_count += scan["hostCount"].get<std::int64_t>();
        newest = &scan;
    }
    if (ids.empty())
        return Error("No scans found for this engagement");

    auto const in_list = numbered_placeholders(1, ids.size());
    TextListParams const scan_ids(ids);

    auto merged = merge_findings_by_plugin(TRY(query_records(
        *db, report_finding_layout, "WHERE f.scan_id IN (" + in_list + ")" + reported_findings_clauses,
        scan_ids, report_row_hook())));

    std::unordered_map<std::string, std::vector<nlohmann::json>> links;
    for (auto& link : TRY(query_records(*db, report_link_layout,
                                        "WHERE h.scan_id IN (" + in_list + ") ORDER BY h.ip_address ASC",
                                        scan_ids, report_row_hook()))) {
        auto finding_id = link["findingId"].get<std::string>();
        link.erase("findingId");
        links[std::move(finding_id)].push_back(std::move(link));
    }

    nlohmann::json findings = nlohmann::json::array();
    nlohmann::json finding_hosts = nlohmann::json::object();
    for (auto const& finding : merged.findings) {
        auto const id = text_or_empty(finding, "id");
        auto list = merged_links(merged.members[id], links);
        if (!list.empty())
            finding_hosts[id] = std::move(list);
        findings.push_back(project_report_finding(finding));
    }

    nlohmann::json hosts = nlohmann::json::array();
    std::unordered_set<std::string> seen_addresses;
    for (auto& host : TRY(query_records(*db, report_host_layout,
                                        "WHERE scan_id IN (" + in_list + ") ORDER BY ip_address ASC",
                                        scan_ids, report_row_hook()))) {
        if (first_host_per_ip(host, seen_addresses))
            hosts.push_back(std::move(host));
    }

    auto const dismissed = TRY(query_one(*db,
                                         "SELECT COUNT(*) FROM finding WHERE scan_id IN (" + in_list +
                                             ") AND is_dismissed = 1 AND is_deleted = 0",
                                         scan_ids, [](Statement& row) { return row.integer(0); }));

    nlohmann::json scan = header;
    scan["scanId"] = (*newest)["scanId"];
    scan["scanCreatedAt"] = (*newest)["scanCreatedAt"];
    scan["scanName"] = "All Scans (" + std::to_string(ids.size()) + ")";
    scan["hostCount"] = host_count;
    scan["findingCount"] = findings.size();
    scan["dismissedCount"] = dismissed;

    nlohmann::json report = nlohmann::json::object();
    report["scan"] = std::move(scan);
    report["findings"] = std::move(findings);
    report["findingHosts"] = std::move(finding_hosts);
    report["hosts"] = std::move(hosts);
    report["multiScan"] = true;
    report["scanNames"] = std::move(scan_names);
    return to_json_text(report);
}

} // namespace orvanta
