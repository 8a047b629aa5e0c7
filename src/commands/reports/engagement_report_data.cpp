#include "commands/reports/engagement_report_data.hpp"

#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_rows.hpp"
#include "db/database.hpp"
#include "nessus/nessus_parser.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_set>

namespace orvanta {
namespace {

// The fields the merge looks at, by their place in report_finding_layout.
struct FindingFields {
    std::size_t id = report_finding_layout.index_of("id");
    std::size_t plugin_id = report_finding_layout.index_of("pluginId");
    std::array<std::size_t, 4> overrides{report_finding_layout.index_of("consultantTitle"),
                                         report_finding_layout.index_of("consultantDescription"),
                                         report_finding_layout.index_of("consultantSolution"),
                                         report_finding_layout.index_of("consultantSeverity")};
    std::size_t consultant_severity = report_finding_layout.index_of("consultantSeverity");
    std::size_t original_severity = report_finding_layout.index_of("originalSeverity");
    std::size_t cvss_score = report_finding_layout.index_of("cvssScore");
    std::size_t cvss_vector = report_finding_layout.index_of("cvssVector");
    std::size_t cve_references = report_finding_layout.index_of("cveReferences");
    std::size_t created_at = report_finding_layout.index_of("createdAt");
    // What a merged finding combines from all of its duplicates, whichever of them represents it.
    std::array<std::size_t, 4> combined{created_at, cvss_score, cvss_vector, cve_references};
};

FindingFields const& finding_fields()
{
    static FindingFields const fields;
    return fields;
}

bool is_null(FieldValue const& value)
{
    return std::holds_alternative<std::monostate>(value);
}

std::int64_t effective_severity(RecordValues const& finding)
{
    auto const& f = finding_fields();
    for (auto const field : {f.consultant_severity, f.original_severity}) {
        if (auto const* severity = std::get_if<std::int64_t>(&finding[field]))
            return *severity;
    }
    return 0;
}

double score_or_zero(RecordValues const& finding)
{
    auto const& score = finding[finding_fields().cvss_score];
    if (auto const* real = std::get_if<double>(&score))
        return *real;
    if (auto const* integer = std::get_if<std::int64_t>(&score))
        return static_cast<double>(*integer);
    return 0.0;
}

void add_cve_identifiers(std::string_view list, std::set<std::string>& identifiers)
{
    while (!list.empty()) {
        auto const comma = list.find(',');
        // Any Unicode white space, as the texts of a Nessus file are trimmed: a no-break space after an
        // identifier must not make it a second one.
        auto const piece = trim_unicode_whitespace(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (!piece.empty())
            identifiers.emplace(piece);
    }
}

// Folds the duplicate `later` into the merged finding `merged`, whose id is `merged_id`.
void fold_duplicate(RecordValues& merged, std::string const& merged_id, RecordValues const& later)
{
    auto const& f = finding_fields();
    if (effective_severity(later) > effective_severity(merged)) {
        std::array<FieldValue, 4> overrides;
        std::array<FieldValue, 4> combined;
        for (std::size_t i = 0; i < f.overrides.size(); ++i)
            overrides[i] = std::move(merged[f.overrides[i]]);
        for (std::size_t i = 0; i < f.combined.size(); ++i)
            combined[i] = std::move(merged[f.combined[i]]);
        merged = later;
        merged[f.id] = merged_id;
        for (std::size_t i = 0; i < f.overrides.size(); ++i) {
            if (is_null(merged[f.overrides[i]]) && !is_null(overrides[i]))
                merged[f.overrides[i]] = std::move(overrides[i]);
        }
        for (std::size_t i = 0; i < f.combined.size(); ++i)
            merged[f.combined[i]] = std::move(combined[i]);
    }

    for (auto const field : f.overrides) {
        if (is_null(merged[field]) && !is_null(later[field]))
            merged[field] = later[field];
    }

    // The vector belongs to its score, so the two move together.
    if (score_or_zero(later) > score_or_zero(merged)) {
        merged[f.cvss_score] = later[f.cvss_score];
        merged[f.cvss_vector] = later[f.cvss_vector];
    }

    std::set<std::string> identifiers;
    add_cve_identifiers(text_or_empty(merged[f.cve_references]), identifiers);
    add_cve_identifiers(text_or_empty(later[f.cve_references]), identifiers);
    if (!identifiers.empty()) {
        std::string joined;
        for (auto const& identifier : identifiers)
            joined += (joined.empty() ? "" : ", ") + identifier;
        merged[f.cve_references] = std::move(joined);
    }

    auto const later_created = text_or_empty(later[f.created_at]);
    auto const merged_created = text_or_empty(merged[f.created_at]);
    if (!later_created.empty() && (merged_created.empty() || later_created < merged_created))
        merged[f.created_at] = std::string(later_created);
}

// One host link of the selected scans: where its JSON text lies, and where its key (address, port and
// protocol, what makes it a repeat) lies in the keys' buffer.
struct LinkText {
    TextSpan key;
    TextSpan text;
};

std::string_view span_of(std::string_view buffer, TextSpan span)
{
    return buffer.substr(span.offset, span.size);
}

// The merged finding's links: those of its members in member order, each (address, port, protocol)
// once. `slot_of` gives each member id its place in `links`.
std::vector<TextSpan> merged_links(std::vector<std::string> const& members,
                                   std::unordered_map<std::string_view, std::size_t> const& slot_of,
                                   std::vector<std::vector<LinkText>> const& links, std::string_view keys)
{
    std::vector<TextSpan> list;
    // A finding has a handful of links as a rule: those are compared one by one, and only a long list
    // gets a hash set.
    constexpr std::size_t few = 16;
    std::vector<std::string_view> kept;
    std::unordered_set<std::string_view> seen;
    auto const first_time = [&](std::string_view key) {
        if (seen.empty() && kept.size() < few) {
            if (std::find(kept.begin(), kept.end(), key) != kept.end())
                return false;
            kept.push_back(key);
            return true;
        }
        if (seen.empty())
            seen.insert(kept.begin(), kept.end());
        return seen.insert(key).second;
    };
    for (auto const& member : members) {
        auto const slot = slot_of.find(member);
        if (slot == slot_of.end())
            continue;
        for (auto const& link : links[slot->second]) {
            if (first_time(span_of(keys, link.key)))
                list.push_back(link.text);
        }
    }
    return list;
}

} // namespace

MergedFindings merge_findings_by_plugin(std::vector<RecordValues> findings)
{
    auto const& f = finding_fields();
    MergedFindings merged;
    std::unordered_map<std::string, std::size_t> by_plugin;
    for (auto& finding : findings) {
        auto const plugin = text_or_empty(finding[f.plugin_id]);
        auto id = std::string(text_or_empty(finding[f.id]));
        if (!plugin.empty()) {
            auto const [at, first] = by_plugin.try_emplace(std::string(plugin), merged.findings.size());
            if (!first) {
                auto& representative = merged.findings[at->second];
                auto const representative_id = std::string(text_or_empty(representative[f.id]));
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

namespace {

// The scans a report covers: the engagement's that are not deleted, oldest first, narrowed to the ids
// asked for (in the engagement's order, whatever the order of the list).
struct SelectedScans {
    std::vector<std::string> ids;
    nlohmann::json names = nlohmann::json::array();
    nlohmann::json newest;
    std::int64_t host_count = 0;
};

Result<SelectedScans> select_scans(Database& db, EngagementReportDataArgs const& args)
{
    auto const scans = TRY(query_records(
        db, report_scan_layout, "WHERE engagement_id = ?1 AND is_deleted = 0 ORDER BY created_at ASC",
        params(args.engagement_id), report_row_hook()));
    std::unordered_set<std::string> wanted;
    if (args.scan_ids)
        wanted.insert(args.scan_ids->begin(), args.scan_ids->end());
    SelectedScans selected;
    for (auto const& scan : scans) {
        auto const& id = scan["scanId"].get_ref<std::string const&>();
        if (!wanted.empty() && !wanted.contains(id))
            continue;
        selected.ids.push_back(id);
        selected.names.push_back(nlohmann::json{{"id", id}, {"name", scan["scanName"]}});
        selected.host_count += scan["hostCount"].get<std::int64_t>();
        selected.newest = scan;
    }
    if (selected.ids.empty())
        return Error("No scans found for this engagement");
    return selected;
}

// The host links of the selected scans, each written once as JSON text and filed under the finding it
// belongs to. Every member id of a merged finding gets a slot, so that a link row finds its list
// without a string of its own; the links of dismissed and deleted findings have no slot and stay out.
struct EngagementLinks {
    std::unordered_map<std::string_view, std::size_t> slot_of;
    std::vector<std::vector<LinkText>> by_slot;
    std::string texts; // every link's JSON text, one after the other
    std::string keys;  // every link's "address:port:protocol", what makes it a repeat
};

Result<void> collect_links(Database& db, MergedFindings const& merged, std::string const& in_list,
                           TextListParams const& scan_ids, EngagementLinks& links)
{
    links.slot_of.reserve(merged.findings.size());
    for (auto const& [representative, members] : merged.members) {
        for (auto const& member : members)
            links.slot_of.try_emplace(member, links.slot_of.size());
    }
    links.by_slot.resize(links.slot_of.size());
    auto const column = [](char const* key) { return static_cast<int>(report_link_layout.index_of(key)); };
    auto const link_finding = column("findingId");
    auto const link_address = column("ipAddress");
    auto const link_port = column("port");
    auto const link_protocol = column("protocol");
    auto const add_link = [&](Statement const& row) -> Result<void> {
        auto const text = [&row](int col) -> Result<std::string_view> {
            return TRY(row.optional_text_view(col)).value_or(std::string_view());
        };
        auto const slot = links.slot_of.find(TRY(text(link_finding)));
        if (slot == links.slot_of.end())
            return {};
        auto const start = links.texts.size();
        TRY(report_link_projection.append_row(row, links.texts));
        auto const key_start = links.keys.size();
        links.keys += TRY(text(link_address));
        links.keys += ':';
        links.keys += TRY(text(link_port));
        links.keys += ':';
        links.keys += TRY(text(link_protocol));
        links.by_slot[slot->second].push_back(
            {{key_start, links.keys.size() - key_start}, {start, links.texts.size() - start}});
        return {};
    };
    return query_record_rows(db, report_link_layout,
                             "WHERE h.scan_id IN (" + in_list + ") ORDER BY h.ip_address ASC", scan_ids,
                             add_link, report_row_hook());
}

// The merged findings and their pooled links as the answer's "findings" and "findingHosts" texts.
void write_findings(MergedFindings const& merged, EngagementLinks const& links, std::string& findings,
                    std::string& finding_hosts)
{
    auto const& fields = finding_fields();
    // Room for the whole list at once: growing a text of tens of megabytes copies it over and over.
    std::size_t estimate = 2;
    for (auto const& finding : merged.findings) {
        for (auto const& value : finding) {
            auto const* text = std::get_if<std::string>(&value);
            estimate += (text ? text->size() + text->size() / 8 : 0) + 32;
        }
    }
    findings.reserve(estimate);
    findings += '[';
    ReportLinkGroups groups;
    for (auto const& finding : merged.findings) {
        auto const id = std::string(text_or_empty(finding[fields.id]));
        auto const members = merged.members.find(id);
        auto list = members == merged.members.end()
                        ? std::vector<TextSpan>()
                        : merged_links(members->second, links.slot_of, links.by_slot, links.keys);
        if (!list.empty())
            groups[id] = std::move(list);
        if (findings.size() > 1)
            findings += ',';
        report_finding_projection.append_json(finding, findings);
    }
    findings += ']';
    append_finding_hosts(groups, links.texts, finding_hosts);
}

// The hosts of the selected scans by address, each address once.
Result<std::string> write_hosts(Database& db, std::string const& in_list, TextListParams const& scan_ids)
{
    std::string hosts = "[";
    std::unordered_set<std::string> seen_addresses;
    auto const host_address = static_cast<int>(report_host_layout.index_of("ipAddress"));
    auto const add_host = [&](Statement const& row) -> Result<void> {
        auto const start = hosts.size();
        TRY(append_array_element(hosts,
                                 [&](std::string& out) { return report_host_layout.append_row(row, out); }));
        if (!first_host_per_ip(TRY(row.optional_text_view(host_address)).value_or(std::string_view()),
                               seen_addresses))
            hosts.resize(start);
        return {};
    };
    TRY(query_record_rows(db, report_host_layout,
                          "WHERE scan_id IN (" + in_list + ") ORDER BY ip_address ASC", scan_ids, add_host,
                          report_row_hook()));
    hosts += ']';
    return hosts;
}

RecordShape const scan_name_record{{"id"}, {"name"}};

} // namespace

RecordShape const engagement_report_data_record{{report_data_record},
                                                {{"multiScan"}, {"scanNames", &scan_name_record}}};

Result<JsonText> get_engagement_report_data(AppState& state, EngagementReportDataArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const header =
        TRY(query_record(*db, report_header_layout, "WHERE e.id = ?1", params(args.engagement_id)));
    auto const scans = TRY(select_scans(*db, args));
    auto const in_list = numbered_placeholders(1, scans.ids.size());
    TextListParams const scan_ids(scans.ids);

    // The lists are written straight from the rows into the answer's text (see get_report_data); the
    // findings are merged as values first.
    auto const merged = merge_findings_by_plugin(TRY(query_record_values(
        *db, report_finding_layout, "WHERE f.scan_id IN (" + in_list + ")" + reported_findings_clauses,
        scan_ids, report_row_hook())));
    EngagementLinks links;
    TRY(collect_links(*db, merged, in_list, scan_ids, links));
    std::string findings;
    std::string finding_hosts;
    write_findings(merged, links, findings, finding_hosts);
    auto hosts = TRY(write_hosts(*db, in_list, scan_ids));
    auto const dismissed = TRY(query_one(*db,
                                         "SELECT COUNT(*) FROM finding WHERE scan_id IN (" + in_list +
                                             ") AND is_dismissed = 1 AND is_deleted = 0",
                                         scan_ids, [](Statement& row) { return row.integer(0); }));

    nlohmann::json scan = header;
    scan["scanId"] = scans.newest["scanId"];
    scan["scanCreatedAt"] = scans.newest["scanCreatedAt"];
    scan["scanName"] = "All Scans (" + std::to_string(scans.ids.size()) + ")";
    scan["hostCount"] = scans.host_count;
    scan["findingCount"] = merged.findings.size();
    scan["dismissedCount"] = dismissed;

    return JsonText{report_document({{"scan", to_json_text(scan).text},
                                     {"findings", std::move(findings)},
                                     {"findingHosts", std::move(finding_hosts)},
                                     {"hosts", std::move(hosts)},
                                     {"multiScan", "true"},
                                     {"scanNames", to_json_text(scans.names).text}})};
}

} // namespace orvanta
