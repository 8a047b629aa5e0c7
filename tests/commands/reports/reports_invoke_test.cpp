// The report data of real exports through the real dispatcher: each file imported twice into one
// engagement, then the data of one scan, of both and their validation, compared with what the file holds.

#include "nessus/nessus_counts.hpp"
#include "support/invoke_session.hpp"
#include "support/shared_testdata.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

using namespace orvanta::testing;
using nlohmann::json;

namespace {

// Set as the master password by the one create_bootstrap call. Each later batch of requests starts
// with an unlock that passes it again.
constexpr char const* password = "pw";

// Takes the text out of an {"ok": "..."} answer. A wrong answer is recorded as a failure without
// stopping the test, and the empty string returned then goes on as the id into later requests, so
// the first failure reported is the one to look at.
std::string text_ok(json const& answer)
{
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_string()) << answer.dump();
    return answer.contains("ok") && answer["ok"].is_string() ? answer["ok"].get<std::string>()
                                                             : std::string();
}

// Expects an object from finding id to an array of links and adds up the array lengths: {"a": [x,
// y], "b": [z]} gives 3.
std::size_t link_count(json const& finding_hosts)
{
    std::size_t count = 0;
    for (auto const& [id, links] : finding_hosts.items())
        count += links.size();
    return count;
}

// Each finding's links once per address, port and protocol, as the merge of identical scans keeps them.
std::size_t distinct_link_count(json const& finding_hosts)
{
    std::size_t count = 0;
    for (auto const& [id, links] : finding_hosts.items()) {
        // A new set for each finding, so the same address, port and protocol under two findings
        // counts twice. A missing address is written as null, which makes links without an address
        // equal when port and protocol agree.
        std::set<std::string> keys;
        for (auto const& link : links)
            keys.insert(link.value("ipAddress", json()).dump() + link["port"].dump() +
                        link["protocol"].dump());
        count += keys.size();
    }
    return count;
}

} // namespace

TEST(ReportsThroughInvoke, ReportDataOfRealExportsMatchesTheImport)
{
    auto const files = real_nessus_exports();
    if (files.empty())
        return orvanta::testing::shared_testdata_missing();
    TempDir home;
    auto const setup = invoke_lines(home, {invoke_request("create_bootstrap", {{"masterPassword", password}}),
                                           invoke_request("create_client", {{"name", "Acme"}})});
    // Answers come in the order of their requests, so index 1 belongs to create_client. This one
    // client owns the engagements of all files.
    auto const client = text_ok(setup[1]);

    for (auto const& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto const counts = count_nessus_text(read_whole_file(file));
        auto const unlock = invoke_request("unlock_with_password", {{"masterPassword", password}});

        // An engagement per file keeps the merged report below to the two imports of that file.
        auto const imported = invoke_lines(
            home, {unlock, invoke_request("create_engagement", {{"clientId", client}, {"name", "Q1"}})});
        auto const engagement = text_ok(imported[1]);
        // The order matters: the merged report is expected to carry the id of the scan imported
        // last.
        auto const scans =
            invoke_lines(home, {unlock,
                                invoke_request("import_nessus_scan", {{"engagementId", engagement},
                                                                      {"filePath", file.string()},
                                                                      {"scanName", "First"}}),
                                invoke_request("import_nessus_scan", {{"engagementId", engagement},
                                                                      {"filePath", file.string()},
                                                                      {"scanName", "Second"}})});
        auto const first = text_ok(scans[1]);
        auto const second = text_ok(scans[2]);

        // Index 0 is the unlock, so the reports and validations are answers 1 to 4. The last
        // request leaves out its arguments on purpose.
        auto const answers =
            invoke_lines(home, {unlock, invoke_request("get_report_data", {{"scanId", first}}),
                                invoke_request("get_engagement_report_data", {{"engagementId", engagement}}),
                                invoke_request("validate_report_data",
                                               {{"engagementId", engagement}, {"scanIds", {first, second}}}),
                                invoke_request("validate_report_data")});

        auto const one = parsed_ok(answers[1]);
        EXPECT_EQ(one["scan"]["scanName"], "First");
        EXPECT_EQ(one["scan"]["hostCount"], counts.hosts);
        EXPECT_EQ(one["scan"]["findingCount"], counts.plugins.size());
        EXPECT_EQ(one["scan"]["dismissedCount"], 0);
        EXPECT_EQ(one["hosts"].size(), counts.hosts);
        EXPECT_EQ(one["findings"].size(), counts.plugins.size());
        // Within one scan no link is merged: each counted report item gives one.
        EXPECT_EQ(link_count(one["findingHosts"]), counts.items);

        // Hosts of the two scans are matched by address. One without an address has nothing to
        // match on and is listed once per scan.
        std::set<std::string> addresses;
        std::size_t without_address = 0;
        for (auto const& host : one["hosts"]) {
            if (host["ipAddress"].is_string() && !host["ipAddress"].get<std::string>().empty())
                addresses.insert(host["ipAddress"]);
            else
                ++without_address;
        }
        auto const both = parsed_ok(answers[2]);
        EXPECT_EQ(both["multiScan"], true);
        EXPECT_EQ(both["scan"]["scanName"], "All Scans (2)");
        EXPECT_EQ(both["scan"]["scanId"], second);
        // The count in the scan's heading is the sum over both scans, while the host list further
        // down is merged.
        EXPECT_EQ(both["scan"]["hostCount"], 2 * counts.hosts);
        EXPECT_EQ(both["scan"]["findingCount"], counts.plugins.size());
        EXPECT_EQ(both["findings"].size(), counts.plugins.size())
            << "the second import merges into the first";
        // With two distinct addresses and one host lacking an address, 2 + 2 * 1 = 4 hosts are
        // listed.
        EXPECT_EQ(both["hosts"].size(), addresses.size() + 2 * without_address);
        // The expected number comes from the first scan's data alone, because an identical second
        // import adds no new link.
        EXPECT_EQ(link_count(both["findingHosts"]), distinct_link_count(one["findingHosts"]));
        EXPECT_EQ(both["scanNames"],
                  (json{{{"id", first}, {"name", "First"}}, {{"id", second}, {"name", "Second"}}}));

        // Validation looks at the scans one by one, so findings and hosts are counted twice here,
        // without the merge of the report.
        auto const checked = parsed_ok(answers[3]);
        EXPECT_EQ(checked["valid"], true) << checked.dump();
        EXPECT_EQ(checked["errors"], json::array());
        EXPECT_EQ(checked["summary"], (json{{"findingsChecked", 2 * counts.plugins.size()},
                                            {"hostsChecked", 2 * counts.hosts},
                                            {"scansChecked", 2}}));
        EXPECT_EQ(answers[4], (json{{"err", "Either scan_id or engagement_id + scan_ids must be provided"}}));
    }
}
