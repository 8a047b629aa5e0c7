/*
 * Checks the JSON that get_report_data gives for one scan, and the error it gives when it can't
 * build one. Each test writes rows through the fixture into an unlocked database, asks for the
 * report and compares the parsed answer with goldens built here. The goldens start from what the
 * fixture's row builders leave unset, so a changed default there shows up here as a failed
 * comparison. Together the tests cover a full scan, scans with nothing to list, scans without a
 * client or engagement, and rows whose column types can't be read.
 */
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_fixture.hpp"
#include "logging/logging_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// ReportFixture's SetUp has already stored client-1 and engagement-1 when a test body starts, so
// tests add only scans, hosts, findings and links.
class ReportData : public ReportFixture {
protected:
    nlohmann::json report(std::string const& scan_id)
    {
        return parse(get_report_data(state(), ReportDataArgs{scan_id}));
    }

    // One scan with what a report must show and leave out: two findings of effective severity 3 whose
    // order comes from the plugin name (one lowered from 4), a null plugin name, a custom finding, a
    // stored integer CVSS score, a dismissed and a deleted finding with links, addresses that sort as
    // text, a host without an address and a finding on two ports of one host.
    void add_reported_scan()
    {
        add_scan("scan-1", "2025-02-01T10:00:00+00:00", 3, 7);
        insert(host_row("h9", "scan-1").set("ip_address", "10.0.0.9").set("hostname", "nine"));
        insert(host_row("h10", "scan-1").set("ip_address", "10.0.0.10").set("fqdn", "ten.example"));
        insert(host_row("hx", "scan-1").set("hostname", "no-address").set("operating_system", "Linux"));

        insert(finding("f-crit", "scan-1", "100", "Zeta", 4)
                   .set("original_title", "Critical thing")
                   .set("cvss_score", 9.8)
                   .set("cvss_vector", "V9")
                   .set("cve_references", "CVE-1")
                   .set("is_reviewed", 1));
        // Stored severity 4 with a consultant severity of 3: the report places it by the 3, yet
        // still sends 4 as originalSeverity.
        insert(finding("f-lowered", "scan-1", "200", "Beta", 4)
                   .set("consultant_severity", 3)
                   .set("consultant_title", "Lowered"));
        insert(finding("f-alpha", "scan-1", "300", "Alpha", 3).set("cvss_score", 7));
        insert(finding("f-noname", "scan-1", "400", nullptr, 3));
        insert(finding("f-custom", "scan-1", nullptr, "Custom check", 1)
                   .set("is_custom", 1)
                   .set("consultant_description", ""));
        insert(finding("f-dismissed", "scan-1", "500", "Dismissed", 4).set("is_dismissed", 1));
        // Carries both flags on purpose: it must stay out of the list and also out of
        // dismissedCount, which is 1 for f-dismissed alone.
        insert(
            finding("f-deleted", "scan-1", "600", "Deleted", 4).set("is_deleted", 1).set("is_dismissed", 1));

        link("f-alpha", "h9", "443");
        link("f-alpha", "h10", "8443");
        link("f-alpha", "h10", "443");
        link("f-crit", "hx", "0");
        link("f-dismissed", "h9", "22");
        link("f-deleted", "h10", "22");
    }
};

// Holds a full finding with everything unset, then lets changes overwrite single members. A test
// names only what it stored, and the comparison still covers the members it left alone, which must
// come back null, 0 or false.
nlohmann::json finding_golden(std::string const& id, nlohmann::json const& changes)
{
    nlohmann::json finding = {
        {"id", id},
        {"pluginId", nullptr},
        {"pluginName", nullptr},
        {"originalTitle", nullptr},
        {"consultantTitle", nullptr},
        {"originalDescription", nullptr},
        {"consultantDescription", nullptr},
        {"originalSolution", nullptr},
        {"consultantSolution", nullptr},
        {"originalSeverity", 0},
        {"consultantSeverity", nullptr},
        {"cvssScore", nullptr},
        {"cvssVector", nullptr},
        {"cveReferences", nullptr},
        {"pluginOutput", nullptr},
        {"isReviewed", false},
        {"createdAt", test_row_time},
    };
    finding.update(changes);
    return finding;
}

// The protocol and service name repeat what the fixture's link() writes by default, so the two
// must change together. The host default is an empty object rather than a null value, because
// update() throws when its argument isn't an object.
nlohmann::json link_golden(nlohmann::json ip, char const* port,
                           nlohmann::json const& host = nlohmann::json::object())
{
    nlohmann::json link = {
        {"ipAddress", std::move(ip)}, {"hostname", nullptr}, {"fqdn", nullptr}, {"port", port},
        {"protocol", "tcp"},          {"serviceName", "svc"}};
    link.update(host);
    return link;
}

} // namespace

TEST_F(ReportData, AnswersTheScanItsListedFindingsTheirLinksAndTheHosts)
{
    add_reported_scan();
    auto const answer = report("scan-1");

    // The counts are those handed to add_scan: findingCount stays 7 although five findings are
    // listed below.
    nlohmann::json scan = {
        {"scanId", "scan-1"},
        {"scanName", "Scan scan-1"},
        {"hostCount", 3},
        {"findingCount", 7},
        {"scanCreatedAt", "2025-02-01T10:00:00+00:00"},
        {"dismissedCount", 1},
    };
    scan.update(fixture_engagement_header());
    EXPECT_EQ(answer["scan"], scan);

    // Order is highest effective severity first, then plugin name, with a null name ahead of the
    // others: 4 for Zeta, then 3 for null, Alpha and Beta, then 1 for the custom finding.
    nlohmann::json const findings = {
        finding_golden("f-crit", {{"pluginId", "100"},
                                  {"pluginName", "Zeta"},
                                  {"originalTitle", "Critical thing"},
                                  {"originalSeverity", 4},
                                  {"cvssScore", 9.8},
                                  {"cvssVector", "V9"},
                                  {"cveReferences", "CVE-1"},
                                  {"isReviewed", true}}),
        finding_golden("f-noname", {{"pluginId", "400"}, {"originalSeverity", 3}}),
        finding_golden(
            "f-alpha",
            {{"pluginId", "300"}, {"pluginName", "Alpha"}, {"originalSeverity", 3}, {"cvssScore", 7.0}}),
        finding_golden("f-lowered", {{"pluginId", "200"},
                                     {"pluginName", "Beta"},
                                     {"originalSeverity", 4},
                                     {"consultantSeverity", 3},
                                     {"consultantTitle", "Lowered"}}),
        finding_golden(
            "f-custom",
            {{"pluginName", "Custom check"}, {"originalSeverity", 1}, {"consultantDescription", ""}}),
    };
    EXPECT_EQ(answer["findings"], findings);
    // Needed besides the comparison above, since nlohmann::json treats the integer 7 and the float
    // 7.0 as equal.
    EXPECT_TRUE(answer["findings"][2]["cvssScore"].is_number_float()) << "a stored 7 is sent as 7.0";

    // Findings without links, such as f-lowered, have no key here rather than an empty list.
    // Addresses sort as text within a finding, and links_in_port_order settles ports within one
    // address, so 443 comes before 8443 for 10.0.0.10.
    nlohmann::json const finding_hosts = {
        {"f-alpha",
         {link_golden("10.0.0.10", "443", {{"fqdn", "ten.example"}}),
          link_golden("10.0.0.10", "8443", {{"fqdn", "ten.example"}}),
          link_golden("10.0.0.9", "443", {{"hostname", "nine"}})}},
        {"f-crit", {link_golden(nullptr, "0", {{"hostname", "no-address"}})}},
    };
    EXPECT_EQ(links_in_port_order(answer["findingHosts"]), finding_hosts)
        << "the dismissed and deleted findings' links are left out";

    nlohmann::json const hosts = {
        {{"ipAddress", nullptr},
         {"hostname", "no-address"},
         {"fqdn", nullptr},
         {"operatingSystem", "Linux"},
         {"macAddress", nullptr},
         {"netbiosName", nullptr}},
        {{"ipAddress", "10.0.0.10"},
         {"hostname", nullptr},
         {"fqdn", "ten.example"},
         {"operatingSystem", nullptr},
         {"macAddress", nullptr},
         {"netbiosName", nullptr}},
        {{"ipAddress", "10.0.0.9"},
         {"hostname", "nine"},
         {"fqdn", nullptr},
         {"operatingSystem", nullptr},
         {"macAddress", nullptr},
         {"netbiosName", nullptr}},
    };
    EXPECT_EQ(answer["hosts"], hosts);
    // Guards against an extra top-level member, which the separate comparisons above would miss.
    // The names are alphabetical because nlohmann::json keeps object keys sorted by default.
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"findingHosts", "findings", "hosts", "scan"}));
}

TEST_F(ReportData, AScanWithNothingToReportStillListsItsHosts)
{
    struct Case {
        char const* name;
        std::vector<TestRow> findings;
        char const* linked; // a finding of the case with a host link, or null
        std::int64_t dismissed;
    };
    std::vector<Case> const cases = {
        {"no findings", {}, nullptr, 0},
        {"every finding dismissed",
         {finding("d1", "scan-1", "1", "One", 2).set("is_dismissed", 1),
          finding("d2", "scan-1", "2", "Two", 3).set("is_dismissed", 1)},
         "d1",
         2},
        {"deleted findings only", {finding("x1", "scan-1", "1", "One", 2).set("is_deleted", 1)}, "x1", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database and reuse the same ids, so the previous case's rows must go
        // first. Links are deleted before the findings and hosts they point to, and the scan last,
        // which keeps foreign keys satisfied; the engagement stays because add_scan refers to it.
        exec("DELETE FROM finding_host; DELETE FROM finding; DELETE FROM host; DELETE FROM scan;");
        add_scan("scan-1", test_row_time, 1, 0);
        add_host("h1", "scan-1", "10.0.0.1");
        for (auto const& row : c.findings)
            insert(row);
        if (c.linked != nullptr)
            link(c.linked, "h1", "80");
        auto const answer = report("scan-1");
        EXPECT_EQ(answer["findings"], nlohmann::json::array());
        // In the two cases with a linked finding, the link row exists but its finding isn't
        // listed, so the object must still be empty.
        EXPECT_EQ(answer["findingHosts"], nlohmann::json::object());
        EXPECT_EQ(answer["hosts"].size(), 1u);
        EXPECT_EQ(answer["scan"]["dismissedCount"], c.dismissed);
    }
}

TEST_F(ReportData, FailsWithNoRowsForAScanItCannotPlace)
{
    add_scan("scan-1", test_row_time, 0, 0);
    // Foreign keys would refuse these rows: one scan names a missing engagement, the other an
    // engagement whose client is missing. With the unknown id, that breaks the chain from scan to
    // client at each step, and each break must give the same error instead of a partial report.
    without_foreign_keys([&] {
        insert(scan_row("orphan-scan", "no-engagement"));
        insert(engagement_row("clientless", "no-client"));
        insert(scan_row("clientless-scan", "clientless"));
    });
    for (char const* id : {"no-such-scan", "orphan-scan", "clientless-scan"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(error_text(get_report_data(state(), ReportDataArgs{id})), "Query returned no rows");
    }
}

TEST_F(ReportData, LeavesOutAndLogsRowsItCannotRead)
{
    add_scan("scan-1", test_row_time, 2, 2);
    add_host("h1", "scan-1", "10.0.0.1");
    add_host("h2", "scan-1", "10.0.0.2");
    insert(finding("good", "scan-1", "1", "Good", 2));
    // Text that isn't a number stays text in SQLite whatever the column's affinity, so the reader
    // meets the wrong type.
    insert(finding("bad-score", "scan-1", "2", "Bad score", 3).set("cvss_score", "high"));
    link("good", "h1", "80");
    // Blob literals are never converted by column affinity. The bad link joins a readable finding
    // to a readable host, so only the link itself may drop out.
    exec("INSERT INTO host (id, scan_id, ip_address, created_at, updated_at) "
         "VALUES ('blob-host', 'scan-1', X'0A00', 'x', 'x');"
         "INSERT INTO finding_host (id, finding_id, host_id, port, created_at) "
         "VALUES ('blob-port', 'good', 'h2', X'50', 'x');");

    // Must exist before the report is requested, or the warnings would go uncaught.
    testing_support::LogCapture capture;
    auto const answer = report("scan-1");
    // Stops the test here on a wrong count, since indexing element 0 of an empty constant array is
    // undefined.
    ASSERT_EQ(answer["findings"].size(), 1u);
    EXPECT_EQ(answer["findings"][0]["id"], "good");
    EXPECT_EQ(answer["findingHosts"]["good"].size(), 1u);
    // h1 and h2 remain: losing the blob-port link doesn't remove h2 from the host list.
    EXPECT_EQ(answer["hosts"].size(), 2u);

    std::string const prefix =
        " WARN orvanta_report_lib::commands::reports: Failed to parse row in report query: ";
    // The order shows findings read first, then links, then hosts. Each index is a zero-based
    // column position in its own query, so reordering selected columns changes these texts.
    EXPECT_EQ(capture.logged(), (std::vector<std::string>{
                                    prefix + "Invalid column type Text at index: 12, name: cvss_score",
                                    prefix + "Invalid column type Blob at index: 4, name: port",
                                    prefix + "Invalid column type Blob at index: 0, name: ip_address",
                                }));
}
