/*
 * Checks the helpers behind the report queries: placeholder lists, the one-host-per-address
 * filter, the projection of a finding, and two counts. The first three need no database and are
 * called directly on numbers or JSON, while the counts run against rows seeded through the report
 * fixture. The filter remembers addresses in a set owned by the caller, so its answers depend on
 * the order of the calls.
 */
#include "commands/reports/report_fixture.hpp"
#include "commands/reports/report_queries.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <unordered_set>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

TEST(ReportQueries, NumbersPlaceholderListsFromWhereTheyStart)
{
    EXPECT_EQ(numbered_placeholders(1, 3), "?1,?2,?3");
    // The second argument is the last number, not a count: 4 to 6 gives three placeholders. A last
    // number below the first, as in 1 to 0, gives an empty list.
    EXPECT_EQ(numbered_placeholders(4, 6), "?4,?5,?6");
    EXPECT_EQ(numbered_placeholders(1, 1), "?1");
    EXPECT_EQ(numbered_placeholders(1, 0), "");
}

TEST(ReportQueries, LetsOneHostThroughPerAddress)
{
    std::vector<nlohmann::json> const hosts = {
        {{"ipAddress", "10.0.0.1"}}, {{"ipAddress", "10.0.0.1"}}, {{"ipAddress", "10.0.0.2"}},
        {{"ipAddress", nullptr}},    {{"ipAddress", nullptr}},    {{"ipAddress", ""}},
        {{"ipAddress", ""}},         {{"hostname", "no key"}},    {{"ipAddress", 5}},
    };
    std::unordered_set<std::string> seen;
    std::vector<bool> kept;
    for (auto const& host : hosts)
        kept.push_back(first_host_per_ip(host, seen));
    EXPECT_EQ(kept, (std::vector<bool>{true, false, true, true, true, true, true, true, true}));
}

TEST(ReportQueries, ProjectsTheReportFindingMembersOnly)
{
    auto const projected = project_report_finding({{"id", "f1"}, {"scanId", "s1"}, {"extra", 1}});
    EXPECT_EQ(projected.size(), 17u);
    EXPECT_EQ(projected["id"], "f1");
    EXPECT_TRUE(projected["cvssVector"].is_null()) << "a missing member becomes null";
    EXPECT_FALSE(projected.contains("scanId"));
    EXPECT_EQ(project_report_finding(nlohmann::json::array()).size(), 17u);
}

class ReportCounts : public ReportFixture {};

TEST_F(ReportCounts, CountDismissedFindingsAndOverrides)
{
    add_scan("s1", test_row_time, 0, 0);
    insert(finding("plain", "s1", "1", "Plain", 2));
    insert(finding("dismissed", "s1", "2", "Dismissed", 2).set("is_dismissed", 1));
    // Deletion outweighs dismissal: this row is left out, so the count for s1 is 1 and not 2.
    insert(finding("gone", "s1", "3", "Gone", 2).set("is_dismissed", 1).set("is_deleted", 1));
    insert(finding("severity-only", "s1", "4", "Lowered", 3).set("consultant_severity", 1));
    // An override is a value that is not NULL, so even an empty consultant title counts as one.
    insert(finding("empty-title", "s1", "5", "Blank", 3).set("consultant_title", ""));

    with_db([](Database& db) {
        EXPECT_EQ(unwrap(count_dismissed_findings(db, "s1")), 1);
        EXPECT_EQ(unwrap(count_dismissed_findings(db, "no-such-scan")), 0);
        struct Case {
            char const* id;
            std::int64_t count;
        };
        for (auto const& c : std::vector<Case>{
                 {"plain", 0}, {"severity-only", 1}, {"empty-title", 1}, {"no-such-finding", 0}}) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(unwrap(count_finding_overrides(db, c.id)), c.count);
        }
    });
}
