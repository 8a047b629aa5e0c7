/*
 * Checks the JSON that a report over an engagement's scans is built from, and the rules for
 * merging findings that share a plugin. The fixture-based tests insert rows first, then ask for
 * the report through one pair of helpers and compare the parsed result with literal JSON. The last
 * test needs no database: it turns JSON records into rows in the layout's field order, merges them
 * and turns the result back into JSON. Most of the fixture-based expectations rest on one shared
 * set of rows, so a row changed there shifts counts, orders and ids in several tests at once.
 */
#include "commands/reports/engagement_report_data.hpp"
#include "commands/reports/report_fixture.hpp"
#include "commands/reports/report_queries.hpp"
#include "logging/logging_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Gives the tests two ways to ask for the same data: the raw result, needed where a failure is
// expected, and the parsed JSON, for calls that should succeed.
class EngagementReportData : public ReportFixture {
protected:
    Result<JsonText> answer(std::optional<std::vector<std::string>> scan_ids,
                            std::string const& engagement = "engagement-1")
    {
        // An absent list and an empty one are passed on as they are, since the selection test
        // checks that both mean every undeleted scan of the engagement.
        return get_engagement_report_data(state(), EngagementReportDataArgs{engagement, std::move(scan_ids)});
    }
    nlohmann::json report(std::optional<std::vector<std::string>> scan_ids = std::nullopt)
    {
        return parse(answer(std::move(scan_ids)));
    }

    // Two scans of the engagement that share plugin P1 and address 10.0.0.5, a deleted scan and another
    // engagement's scan. P1 is found with severity 3 in the older scan and 2, with a consultant title, a
    // higher CVSS score, an overlapping CVE list and an earlier creation time, in the newer one; findings
    // without a plugin id, or with an empty one, are never merged.
    void add_engagement_scans()
    {
        // The host numbers given here, 3 and 1, add up to the expected hostCount of 4, although
        // six host rows are inserted below; the total therefore follows the scans' own numbers and
        // not the host rows.
        add_scan("scan-a", "2025-01-01T00:00:00+00:00", 3, 4);
        add_scan("scan-b", "2025-02-01T00:00:00+00:00", 1, 4);
        // This is the newest scan of the engagement, so if deleted scans were let in, its id would
        // replace scan-b as the report's scanId.
        insert(scan_row("scan-deleted", "engagement-1")
                   .set("created_at", "2025-03-01T00:00:00+00:00")
                   .set("is_deleted", 1));
        insert(engagement_row("engagement-2", "client-1"));
        // Its date lies between those of scan-a and scan-b, and its finding below also has plugin
        // P1, so a missing engagement filter would show up in the scan names and in the merged
        // finding.
        add_scan("scan-other", "2025-01-15T00:00:00+00:00", 0, 0, "engagement-2");

        // The six hosts come down to five in the report: a5 and b5 share an address and become
        // one, the two null addresses stay apart, and the empty one is an address of its own.
        add_host("a5", "scan-a", "10.0.0.5");
        add_host("a-null", "scan-a", nullptr);
        add_host("a-empty", "scan-a", "");
        add_host("b5", "scan-b", "10.0.0.5");
        add_host("b6", "scan-b", "10.0.0.6");
        add_host("b-null", "scan-b", nullptr);

        // The CVE list is out of order on purpose: merged with b1 it must come out sorted, while a
        // report on scan-a alone must return this very text.
        insert(finding("a1", "scan-a", "P1", "Shared", 3)
                   .set("cvss_score", 5.0)
                   .set("cvss_vector", "V1")
                   .set("cve_references", "CVE-B, CVE-A")
                   .set("created_at", "2025-01-01T00:00:00+00:00"));
        // The creation time is earlier than that of a1 although the scan is newer, so the merged
        // finding can't get the right time by just keeping the first one met.
        insert(finding("b1", "scan-b", "P1", "Shared", 2)
                   .set("consultant_title", "Better title")
                   .set("cvss_score", 7.5)
                   .set("cvss_vector", "V2")
                   .set("cve_references", "CVE-A,CVE-C")
                   .set("created_at", "2024-12-31T00:00:00+00:00"));
        insert(finding("a2", "scan-a", nullptr, "Custom A", 1));
        insert(finding("b2", "scan-b", nullptr, "Custom B", 1));
        insert(finding("a3", "scan-a", "", "Empty A", 0));
        insert(finding("b3", "scan-b", "", "Empty B", 0));
        // With severity 4 this would head the findings if it were listed; it must show up only in
        // dismissedCount, and its link below must vanish with it.
        insert(finding("b-dismissed", "scan-b", "P9", "Dismissed", 4).set("is_dismissed", 1));
        // Both flags are set so that a deleted finding that was also dismissed is shown not to
        // count: dismissedCount stays 0 for scan-a alone.
        insert(
            finding("a-deleted", "scan-a", "P8", "Deleted", 4).set("is_deleted", 1).set("is_dismissed", 1));
        insert(finding("other", "scan-other", "P1", "Other engagement", 4));

        // These four links of plugin P1 become three under a1, because a5 and b5 have the same
        // address and both use port 443.
        link("a1", "a5", "443");
        link("b1", "b5", "443");
        link("b1", "b5", "8443");
        link("b1", "b6", "443");
        link("a3", "a-null", "0");
        link("b-dismissed", "b6", "22");
    }
};

// The address is taken as JSON so that a test can expect null as well as text; the other members
// are null because the test hosts are expected to carry nothing but an address.
nlohmann::json host(nlohmann::json ip)
{
    return {{"ipAddress", std::move(ip)}, {"hostname", nullptr},   {"fqdn", nullptr},
            {"operatingSystem", nullptr}, {"macAddress", nullptr}, {"netbiosName", nullptr}};
}

nlohmann::json link_of(nlohmann::json ip, char const* port)
{
    return {{"ipAddress", std::move(ip)}, {"hostname", nullptr}, {"fqdn", nullptr}, {"port", port},
            {"protocol", "tcp"},          {"serviceName", "svc"}};
}

// Works on the findings and on scanNames alike, as both are arrays of objects with a text id, and
// keeps their order so that a comparison checks the order too.
std::vector<std::string> ids_of(nlohmann::json const& list)
{
    std::vector<std::string> ids;
    for (auto const& item : list)
        ids.push_back(item["id"]);
    return ids;
}

} // namespace

TEST_F(EngagementReportData, MergesTheSelectedScansPerPlugin)
{
    add_engagement_scans();
    auto const data = report();

    // The finding count is that of the merged list: a1 and b1 count once, which with a2, b2, a3
    // and b3 makes 5. The scan id and creation time are those of the newest selected scan.
    auto scan = nlohmann::json{
        {"scanId", "scan-b"},
        {"scanName", "All Scans (2)"},
        {"hostCount", 4},
        {"findingCount", 5},
        {"scanCreatedAt", "2025-02-01T00:00:00+00:00"},
        {"dismissedCount", 1},
    };
    // Adds the engagement's header members to the expected object, since the comparison below is
    // of whole objects and fails on a missing or an extra member.
    scan.update(fixture_engagement_header());
    EXPECT_EQ(data["scan"], scan);
    EXPECT_EQ(data["multiScan"], true);
    EXPECT_EQ(data["scanNames"], (nlohmann::json{{{"id", "scan-a"}, {"name", "Scan scan-a"}},
                                                 {{"id", "scan-b"}, {"name", "Scan scan-b"}}}));

    // Highest severity first: 3 for the merged a1, then 1 for a2 and b2, then 0 for a3 and b3. The
    // id b1 is gone because the merged finding keeps the id of the first one met.
    EXPECT_EQ(ids_of(data["findings"]), (std::vector<std::string>{"a1", "a2", "b2", "a3", "b3"}));
    // A mix of both sources: id and severity 3 come from a1, while the title override, the score
    // 7.5 with its vector V2 and the earlier creation time come from b1. The CVE lists B, A and A,
    // C unite to A, B, C.
    EXPECT_EQ(data["findings"][0], (nlohmann::json{
                                       {"id", "a1"},
                                       {"pluginId", "P1"},
                                       {"pluginName", "Shared"},
                                       {"originalTitle", nullptr},
                                       {"consultantTitle", "Better title"},
                                       {"originalDescription", nullptr},
                                       {"consultantDescription", nullptr},
                                       {"originalSolution", nullptr},
                                       {"consultantSolution", nullptr},
                                       {"originalSeverity", 3},
                                       {"consultantSeverity", nullptr},
                                       {"cvssScore", 7.5},
                                       {"cvssVector", "V2"},
                                       {"cveReferences", "CVE-A, CVE-B, CVE-C"},
                                       {"pluginOutput", nullptr},
                                       {"isReviewed", false},
                                       {"createdAt", "2024-12-31T00:00:00+00:00"},
                                   }));

    EXPECT_EQ(
        links_in_port_order(data["findingHosts"]),
        (nlohmann::json{
            {"a1", {link_of("10.0.0.5", "443"), link_of("10.0.0.5", "8443"), link_of("10.0.0.6", "443")}},
            {"a3", {link_of(nullptr, "0")}},
        }))
        << "one link per address, port and protocol under the merged id; none for the dismissed finding";

    // The order counts here, as JSON arrays compare element by element: null addresses first, then
    // the empty one, then the others ascending.
    EXPECT_EQ(data["hosts"],
              (nlohmann::json{host(nullptr), host(nullptr), host(""), host("10.0.0.5"), host("10.0.0.6")}))
        << "one host per address, all hosts without one";
}

TEST_F(EngagementReportData, SelectsScansByIdInTheEngagementsOrder)
{
    add_engagement_scans();
    struct Case {
        char const* name;
        std::optional<std::vector<std::string>> scan_ids;
        std::vector<std::string> names; // the selected scans, oldest first
    };
    // The requested order, repeats and unknown or deleted ids must not affect the outcome: asking
    // for scan-b twice gives one name and the title "All Scans (1)".
    std::vector<Case> const cases = {
        {"absent", std::nullopt, {"scan-a", "scan-b"}},
        {"empty", std::vector<std::string>{}, {"scan-a", "scan-b"}},
        {"newest first", std::vector<std::string>{"scan-b", "scan-a"}, {"scan-a", "scan-b"}},
        {"one known, one unknown", std::vector<std::string>{"scan-a", "no-such-scan"}, {"scan-a"}},
        {"repeated", std::vector<std::string>{"scan-b", "scan-b"}, {"scan-b"}},
        {"with a deleted scan", std::vector<std::string>{"scan-deleted", "scan-a"}, {"scan-a"}},
    };
    for (auto const& c : cases) {
        // Names the case in a failure message, which would otherwise point at the same line for
        // each pass of the loop.
        SCOPED_TRACE(c.name);
        auto const data = report(c.scan_ids);
        EXPECT_EQ(ids_of(data["scanNames"]), c.names);
        // The expected names run from oldest to newest, so the last one is the scan that must lend
        // the report its id.
        EXPECT_EQ(data["scan"]["scanId"], c.names.back());
        EXPECT_EQ(data["scan"]["scanName"], "All Scans (" + std::to_string(c.names.size()) + ")");
        // Holds even where a single scan is selected, so the flag marks the kind of report and not
        // the number of scans.
        EXPECT_EQ(data["multiScan"], true);
    }

    auto const only_a = report(std::vector<std::string>{"scan-a"});
    EXPECT_EQ(only_a["scan"]["hostCount"], 3);
    EXPECT_EQ(only_a["scan"]["dismissedCount"], 0);
    EXPECT_EQ(only_a["findings"][0]["consultantTitle"], nullptr)
        << "the newer scan's override is not selected";
    EXPECT_EQ(only_a["findings"][0]["cveReferences"], "CVE-B, CVE-A") << "a finding met once keeps its text";
}

TEST_F(EngagementReportData, FailsWhenNoScanOrNoEngagementIsFound)
{
    add_engagement_scans();
    insert(engagement_row("engagement-empty", "client-1"));
    // Leaves the engagement in existence but without a usable scan, which sets this case apart
    // from the unknown engagement and its different error.
    insert(scan_row("only-deleted", "engagement-empty").set("is_deleted", 1));
    struct Case {
        char const* name;
        std::string engagement;
        std::optional<std::vector<std::string>> scan_ids;
        char const* error;
    };
    // The unknown engagement has no scans either, yet reports that a query found no row, so the
    // engagement's own lookup must fail before the check for scans is reached.
    std::vector<Case> const cases = {
        {"another engagement's scan", "engagement-1", std::vector<std::string>{"scan-other"},
         "No scans found for this engagement"},
        {"only a deleted scan", "engagement-1", std::vector<std::string>{"scan-deleted"},
         "No scans found for this engagement"},
        {"every scan deleted", "engagement-empty", std::nullopt, "No scans found for this engagement"},
        {"unknown engagement", "no-such-engagement", std::nullopt, "Query returned no rows"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(answer(c.scan_ids, c.engagement)), c.error);
    }
}

TEST_F(EngagementReportData, LeavesOutAndLogsRowsItCannotRead)
{
    add_engagement_scans();
    // A blob stands where text is read, once each in a scan's name, a host's address and a link's
    // port. The other rows stay as they were, so the expected totals below equal those of the
    // undisturbed data.
    exec("INSERT INTO scan (id, engagement_id, name, created_at, updated_at) "
         "VALUES ('nameless', 'engagement-1', X'00', '2025-01-10', 'x');"
         "INSERT INTO host (id, scan_id, ip_address, created_at, updated_at) "
         "VALUES ('blob-host', 'scan-a', X'0A', 'x', 'x');"
         "INSERT INTO finding_host (id, finding_id, host_id, port, created_at) "
         "VALUES ('blob-port', 'a1', 'a5', X'50', 'x');");
    insert(finding("bad-score", "scan-b", "P7", "Bad", 1).set("cvss_score", "high"));

    // Starts after the inserts and before the report is asked for, so that the exact comparison
    // below sees the messages of the report's own queries.
    testing_support::LogCapture capture;
    auto const data = report();
    EXPECT_EQ(data["scan"]["scanName"], "All Scans (2)");
    EXPECT_EQ(data["findings"].size(), 5u);
    EXPECT_EQ(data["hosts"].size(), 5u);
    EXPECT_EQ(data["findingHosts"]["a1"].size(), 3u);

    std::string const prefix =
        " WARN orvanta_report_lib::commands::reports: Failed to parse row in report query: ";
    // The order of the messages is checked too and shows the order of reading: scans, findings,
    // links, then hosts. A change in the order of the queries or in the position of a column
    // breaks this list.
    EXPECT_EQ(capture.logged(), (std::vector<std::string>{
                                    prefix + "Invalid column type Blob at index: 1, name: name",
                                    prefix + "Invalid column type Text at index: 12, name: cvss_score",
                                    prefix + "Invalid column type Blob at index: 4, name: port",
                                    prefix + "Invalid column type Blob at index: 0, name: ip_address",
                                }));
}

namespace {

// A finding record as the row of values the findings query yields; a key it lacks is null.
RecordValues finding_row(nlohmann::json const& record)
{
    // Values are placed by position, so they must follow the layout's fields exactly; a missing
    // key still takes up a slot as null, or the later values would slide into the wrong fields.
    RecordValues values;
    for (auto const& field : report_finding_layout.fields()) {
        auto const found = record.find(field.key);
        if (found == record.end() || found->is_null())
            values.emplace_back();
        else if (found->is_string())
            values.emplace_back(found->get<std::string>());
        else if (found->is_boolean())
            values.emplace_back(found->get<bool>());
        else if (found->is_number_integer())
            values.emplace_back(found->get<std::int64_t>());
        else
            values.emplace_back(found->get<double>());
    }
    return values;
}

// Keeps the order of the records, which matters because the merge favours the first finding met in
// ties, overrides and the surviving id.
std::vector<RecordValues> finding_rows(std::initializer_list<nlohmann::json> records)
{
    std::vector<RecordValues> rows;
    for (auto const& record : records)
        rows.push_back(finding_row(record));
    return rows;
}

} // namespace

// The merge rules on records as the findings query gives them, including orders it never gives.
TEST(MergeFindingsByPlugin, CombinesDuplicatesByTheirRules)
{
    // Builds a record with plugin P, severity 2 and no overrides, score or CVEs, so that a case
    // names only what it is about. The values given replace these defaults, null included.
    auto const finding = [](char const* id, nlohmann::json const& values) {
        nlohmann::json record = {{"id", id},
                                 {"pluginId", "P"},
                                 {"originalSeverity", 2},
                                 {"consultantSeverity", nullptr},
                                 {"consultantTitle", nullptr},
                                 {"consultantDescription", nullptr},
                                 {"consultantSolution", nullptr},
                                 {"cvssScore", nullptr},
                                 {"cvssVector", nullptr},
                                 {"cveReferences", nullptr},
                                 {"createdAt", "2025-01-01"}};
        record.update(values);
        return record;
    };
    struct Case {
        char const* name;
        nlohmann::json first;
        nlohmann::json second;
        nlohmann::json expected; // members of the merged finding
    };
    // Score and vector travel as a pair, even when the winner's vector is null. CVE pieces are
    // trimmed, empty ones dropped and the rest compared by bytes, so "cve-a" differs from "CVE-A"
    // and sorts after it. An override counts as set when it is not null, even if empty. In the
    // last case severity 4 beats 2, so f2 supplies the plugin output, while the id, the title
    // override and the higher score stay with f1.
    std::vector<Case> const cases = {
        {"higher score wins with its vector",
         finding("f1", {{"cvssScore", 5.0}, {"cvssVector", "V1"}}),
         finding("f2", {{"cvssScore", 7.5}, {"cvssVector", "V2"}}),
         {{"cvssScore", 7.5}, {"cvssVector", "V2"}}},
        {"lower score later keeps the first",
         finding("f1", {{"cvssScore", 7.5}, {"cvssVector", "V1"}}),
         finding("f2", {{"cvssScore", 5.0}, {"cvssVector", "V2"}}),
         {{"cvssScore", 7.5}, {"cvssVector", "V1"}}},
        {"equal scores keep the first",
         finding("f1", {{"cvssScore", 5.0}, {"cvssVector", "V1"}}),
         finding("f2", {{"cvssScore", 5.0}, {"cvssVector", "V2"}}),
         {{"cvssScore", 5.0}, {"cvssVector", "V1"}}},
        {"a score beats none",
         finding("f1", {{"cvssVector", "V1"}}),
         finding("f2", {{"cvssScore", 1.0}, {"cvssVector", nullptr}}),
         {{"cvssScore", 1.0}, {"cvssVector", nullptr}}},
        {"CVE lists united in byte order",
         finding("f1", {{"cveReferences", "CVE-B, CVE-A"}}),
         finding("f2", {{"cveReferences", " CVE-A,CVE-C,, cve-a "}}),
         {{"cveReferences", "CVE-A, CVE-B, CVE-C, cve-a"}}},
        {"Unicode white space around an identifier",
         finding("f1", {{"cveReferences", "CVE-X"}}),
         finding("f2", {{"cveReferences", "CVE-X\u00a0,\u2003CVE-Y\u3000"}}),
         {{"cveReferences", "CVE-X, CVE-Y"}}},
        {"no CVEs at all keeps the value",
         finding("f1", {{"cveReferences", ""}}),
         finding("f2", {{"cveReferences", " , "}}),
         {{"cveReferences", ""}}},
        {"earliest creation time",
         finding("f1", {{"createdAt", "2025-02-01"}}),
         finding("f2", {{"createdAt", "2025-01-15"}}),
         {{"createdAt", "2025-01-15"}}},
        {"an empty creation time is not the earliest",
         finding("f1", {{"createdAt", "2025-02-01"}}),
         finding("f2", {{"createdAt", ""}}),
         {{"createdAt", "2025-02-01"}}},
        {"first override of each kind",
         finding("f1", {{"consultantTitle", "Mine"}}),
         finding("f2",
                 {{"consultantTitle", "Theirs"}, {"consultantSeverity", 1}, {"consultantSolution", ""}}),
         {{"consultantTitle", "Mine"},
          {"consultantSeverity", 1},
          {"consultantSolution", ""},
          {"originalSeverity", 2}}},
        {"a strictly higher severity later represents the finding under the first id",
         finding("f1", {{"consultantTitle", "Kept"},
                        {"cvssScore", 9.0},
                        {"cvssVector", "V1"},
                        {"pluginOutput", "one"}}),
         finding("f2", {{"originalSeverity", 4},
                        {"consultantDescription", "Theirs"},
                        {"cvssScore", 3.0},
                        {"cvssVector", "V2"},
                        {"pluginOutput", "two"},
                        {"createdAt", "2025-03-01"}}),
         {{"id", "f1"},
          {"originalSeverity", 4},
          {"pluginOutput", "two"},
          {"consultantTitle", "Kept"},
          {"consultantDescription", "Theirs"},
          {"cvssScore", 9.0},
          {"cvssVector", "V1"},
          {"createdAt", "2025-01-01"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const merged = merge_findings_by_plugin(finding_rows({c.first, c.second}));
        // Stops the test at once on a wrong count, as the next line reads the first merged finding
        // and would be out of bounds on an empty list.
        ASSERT_EQ(merged.findings.size(), 1u);
        auto const record = report_finding_layout.to_json(merged.findings[0]);
        // Compares only the members a case lists, so a case says nothing about the rest, apart
        // from the id checked for all of them below.
        for (auto const& [key, value] : c.expected.items())
            EXPECT_EQ(record[key], value) << key;
        EXPECT_EQ(record["id"], "f1");
        // The surviving id maps to the ids of all findings merged into it, itself included, in the
        // order they were met.
        EXPECT_EQ(merged.members.at("f1"), (std::vector<std::string>{"f1", "f2"}));
    }

    // Null and empty plugin ids are both tried twice, since grouping by the bare value would join
    // each pair. A finding left alone still gets its own entry, listing just itself.
    auto const apart = merge_findings_by_plugin(
        finding_rows({finding("n1", {{"pluginId", nullptr}}), finding("n2", {{"pluginId", nullptr}}),
                      finding("e1", {{"pluginId", ""}}), finding("e2", {{"pluginId", ""}})}));
    EXPECT_EQ(apart.findings.size(), 4u) << "findings without a plugin id are never merged";
    EXPECT_EQ(apart.members.at("e2"), (std::vector<std::string>{"e2"}));
}
