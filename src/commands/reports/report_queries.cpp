/*
 * Holds the column lists that report rows are read with, and the helpers that turn those rows into
 * one JSON document. A layout pairs each JSON key with a column and its kind, projections drop the
 * key that only ties a row to its parent, and record shapes nest both into the form of the whole
 * report. Slots written by numbered_placeholders and values bound by TextListParams must agree in
 * count and order. Texts already in JSON form are joined as they are by append_finding_hosts and
 * report_document. Nothing is kept between calls: the set of seen addresses belongs to the caller.
 */
#include "commands/reports/report_queries.hpp"

#include "core/compact_json.hpp"

#include <algorithm>
#include <array>

namespace orvanta {

RecordLayout const report_scan_layout{
    "report scan",
    "FROM scan",
    {
        {"scanId", "id", ColumnKind::Text},
        {"scanName", "name", ColumnKind::Text},
        {"hostCount", "host_count", ColumnKind::Integer},
        {"findingCount", "finding_count", ColumnKind::Integer},
        {"scanCreatedAt", "created_at", ColumnKind::Text},
    },
};

// The inner join needs both rows: an engagement whose client row is absent gives no header at all,
// not one with null client members.
RecordLayout const report_header_layout{
    "report engagement and client",
    "FROM engagement e JOIN client c ON e.client_id = c.id",
    {
        {"engagementName", "e.name", ColumnKind::Text},
        {"engagementType", "e.engagement_type", ColumnKind::OptionalText},
        {"referenceNumber", "e.reference_number", ColumnKind::OptionalText},
        {"startDate", "e.start_date", ColumnKind::OptionalText},
        {"endDate", "e.end_date", ColumnKind::OptionalText},
        {"consultantName", "e.consultant_name", ColumnKind::OptionalText},
        {"reviewerName", "e.reviewer_name", ColumnKind::OptionalText},
        {"clientName", "c.name", ColumnKind::Text},
        {"clientShortName", "c.short_name", ColumnKind::OptionalText},
        {"clientContactName", "c.contact_name", ColumnKind::OptionalText},
        {"clientContactEmail", "c.contact_email", ColumnKind::OptionalText},
        {"clientIndustry", "c.industry", ColumnKind::OptionalText},
    },
};

// reported_findings_clauses uses the same alias `f`, so the two must change together. Original and
// consultant values are read side by side; a null consultant severity leaves the original one to
// decide the sort order.
RecordLayout const report_finding_layout{
    "report finding",
    "FROM finding f",
    {
        {"id", "f.id", ColumnKind::Text},
        {"scanId", "f.scan_id", ColumnKind::Text},
        {"pluginId", "f.plugin_id", ColumnKind::OptionalText},
        {"pluginName", "f.plugin_name", ColumnKind::OptionalText},
        {"originalTitle", "f.original_title", ColumnKind::OptionalText},
        {"consultantTitle", "f.consultant_title", ColumnKind::OptionalText},
        {"originalDescription", "f.original_description", ColumnKind::OptionalText},
        {"consultantDescription", "f.consultant_description", ColumnKind::OptionalText},
        {"originalSolution", "f.original_solution", ColumnKind::OptionalText},
        {"consultantSolution", "f.consultant_solution", ColumnKind::OptionalText},
        {"originalSeverity", "f.original_severity", ColumnKind::Integer},
        {"consultantSeverity", "f.consultant_severity", ColumnKind::OptionalInteger},
        {"cvssScore", "f.cvss_score", ColumnKind::OptionalReal},
        {"cvssVector", "f.cvss_vector", ColumnKind::OptionalText},
        {"cveReferences", "f.cve_references", ColumnKind::OptionalText},
        {"pluginOutput", "f.plugin_output", ColumnKind::OptionalText},
        {"isReviewed", "f.is_reviewed", ColumnKind::Flag},
        {"createdAt", "f.created_at", ColumnKind::Text},
    },
};

// The port is read as text, unlike the integer counters of the scan layout. A link whose host row
// is absent drops out through the inner join.
RecordLayout const report_link_layout{
    "report finding host",
    "FROM finding_host fh JOIN host h ON fh.host_id = h.id",
    {
        {"findingId", "fh.finding_id", ColumnKind::Text},
        {"ipAddress", "h.ip_address", ColumnKind::OptionalText},
        {"hostname", "h.hostname", ColumnKind::OptionalText},
        {"fqdn", "h.fqdn", ColumnKind::OptionalText},
        {"port", "fh.port", ColumnKind::OptionalText},
        {"protocol", "fh.protocol", ColumnKind::OptionalText},
        {"serviceName", "fh.service_name", ColumnKind::OptionalText},
    },
};

RecordLayout const report_host_layout{
    "report host",
    "FROM host",
    {
        {"ipAddress", "ip_address", ColumnKind::OptionalText},
        {"hostname", "hostname", ColumnKind::OptionalText},
        {"fqdn", "fqdn", ColumnKind::OptionalText},
        {"operatingSystem", "operating_system", ColumnKind::OptionalText},
        {"macAddress", "mac_address", ColumnKind::OptionalText},
        {"netbiosName", "netbios_name", ColumnKind::OptionalText},
    },
};

RecordProjection const report_finding_projection{report_finding_layout, {"scanId"}};
RecordProjection const report_link_projection{report_link_layout, {"findingId"}};

namespace {

// `dismissedCount` is no column of either layout, so it is named separately;
// count_dismissed_findings supplies such a figure.
RecordShape const report_scan_block_record{{report_scan_layout, report_header_layout}, {{"dismissedCount"}}};
RecordShape const report_finding_record{{report_finding_projection}};
RecordShape const report_link_record{{report_link_projection}};
// The keys here are finding ids, known only from the data, hence any_key in place of a list of
// names.
RecordShape const report_finding_hosts_record{{any_key, &report_link_record}};
RecordShape const report_host_record{{report_host_layout}};

} // namespace

RecordShape const report_data_record{
    {"scan", &report_scan_block_record},
    {"findings", &report_finding_record},
    {"findingHosts", &report_finding_hosts_record},
    {"hosts", &report_host_record},
};

namespace {

// The 18 keys of report_finding_layout less `scanId`. A column added to the layout must be added
// here too, or project_report_finding leaves it out; the array size must match, since unfilled
// places would be null pointers used as keys.
constexpr std::array<char const*, 17> report_finding_keys{
    "id",
    "pluginId",
    "pluginName",
    "originalTitle",
    "consultantTitle",
    "originalDescription",
    "consultantDescription",
    "originalSolution",
    "consultantSolution",
    "originalSeverity",
    "consultantSeverity",
    "cvssScore",
    "cvssVector",
    "cveReferences",
    "pluginOutput",
    "isReviewed",
    "createdAt",
};

// COUNT(*) without grouping yields one row even when nothing matches, so an unknown id gives 0.
Result<std::int64_t> count_for(Database& db, std::string_view sql, std::string_view id)
{
    return query_one(db, sql, params(id), [](Statement& row) { return row.integer(0); });
}

} // namespace

std::string numbered_placeholders(std::size_t first, std::size_t last)
{
    std::string list;
    for (std::size_t n = first; n <= last; ++n) {
        // The comma goes before every slot but the first: 2 and 4 give "?2,?3,?4".
        if (n > first)
            list += ',';
        list += '?';
        list += std::to_string(n);
    }
    return list;
}

Result<void> TextListParams::operator()(Statement& statement) const
{
    // The index runs on across the rounds: ids a and b with times 2 bind ?1=a, ?2=b, ?3=a, ?4=b.
    // Numbering starts at 1, so other parameters of the statement must come after these. The first
    // failed bind ends the call.
    int index = 0;
    for (int round = 0; round < times_; ++round) {
        for (auto const& id : ids_)
            TRY(statement.bind_text(++index, id));
    }
    return {};
}

nlohmann::json project_report_finding(nlohmann::json const& finding)
{
    nlohmann::json projected = nlohmann::json::object();
    for (char const* key : report_finding_keys) {
        auto const found = finding.find(key); // end() for anything but an object
        projected[key] = found != finding.end() ? *found : nlohmann::json();
    }
    return projected;
}

Result<std::int64_t> count_dismissed_findings(Database& db, std::string_view scan_id)
{
    // A finding both dismissed and deleted is counted neither here nor among the reported
    // findings.
    return count_for(
        db, "SELECT COUNT(*) FROM finding WHERE scan_id = ?1 AND is_dismissed = 1 AND is_deleted = 0",
        scan_id);
}

Result<std::int64_t> count_finding_overrides(Database& db, std::string_view finding_id)
{
    // The test is for NULL, so an override saved as an empty text still counts.
    return count_for(db,
                     "SELECT COUNT(*) FROM finding WHERE id = ?1 "
                     "AND (consultant_title IS NOT NULL OR consultant_description IS NOT NULL "
                     "OR consultant_solution IS NOT NULL OR consultant_severity IS NOT NULL)",
                     finding_id);
}

bool first_host_per_ip(nlohmann::json const& host, std::unordered_set<std::string>& seen)
{
    auto const address = host.find("ipAddress");
    // Returns before `seen` is touched, so hosts without an address never shut each other out.
    if (address == host.end() || !address->is_string())
        return true;
    return first_host_per_ip(std::string_view(address->get_ref<std::string const&>()), seen);
}

bool first_host_per_ip(std::string_view address, std::unordered_set<std::string>& seen)
{
    // The empty test comes first so that an empty address is not put in the set. emplace reports
    // true only when the text was new, so the order of the calls decides which of several hosts
    // with one address is kept.
    return address.empty() || seen.emplace(address).second;
}

// Finding ids are escaped, but link texts are copied unchanged, so each span must cover one
// complete JSON value in the very buffer passed as `texts`. One finding with two links becomes
// {"id":[link1,link2]}; no groups give {}.
void append_finding_hosts(ReportLinkGroups const& groups, std::string_view texts, std::string& out)
{
    out += '{';
    bool first = true;
    for (auto const& [finding_id, links] : groups) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, finding_id);
        out += ":[";
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (i > 0)
                out += ',';
            out += texts.substr(links[i].offset, links[i].size);
        }
        out += ']';
    }
    out += '}';
}

std::string report_document(std::vector<std::pair<char const*, std::string>> members)
{
    std::sort(members.begin(), members.end(), [](auto const& a, auto const& b) {
        // Compared as string views because comparing the pointers would order by memory address.
        // The order is by byte, so "findingHosts" comes before "findings" ('H' sorts below 's').
        // Equal keys are not merged and would both be written.
        return std::string_view(a.first) < std::string_view(b.first);
    });
    // Two braces, then for each member two quotes, a colon and a comma around key and text.
    // "hosts" with [] adds 5 + 4 + 2 to the 2, giving 13 for a 12-character document: the first
    // member has no comma. Keys that need escaping would only make the string grow further.
    std::size_t size = 2;
    for (auto const& [key, text] : members)
        size += std::char_traits<char>::length(key) + 4 + text.size();
    std::string document;
    document.reserve(size);
    document += '{';
    for (auto const& [key, text] : members) {
        // A length above 1 means that a member already follows the opening brace.
        if (document.size() > 1)
            document += ',';
        append_json_string(document, key);
        document += ':';
        document += text;
    }
    document += '}';
    return document;
}

} // namespace orvanta
