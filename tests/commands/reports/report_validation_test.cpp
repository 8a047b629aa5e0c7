/*
 * Checks report validation by seeding scans with known faults and comparing the errors, warnings
 * and summary it answers. A call passes through validate, which keeps the Result so that failures
 * can be examined, or through result, which parses the answer to JSON. Issues have a fixed order:
 * those of one scan stand together, in the order the scans were listed, and the warnings that span
 * scans come last. Rows that cannot be read do not fail the call; they are skipped and logged, so
 * some tests capture the log as well.
 */
#include "commands/reports/report_fixture.hpp"
#include "commands/reports/report_validation.hpp"
#include "logging/logging_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using Ids = std::vector<std::string>;

// Mirrors the three optional arguments of the command, so that a test can tell an absent scan list
// from an empty one.
struct Call {
    std::optional<std::string> scan_id;
    std::optional<std::string> engagement_id;
    std::optional<Ids> scan_ids;
};

// Builds an issue exactly as the command answers it, so whole lists can be compared, wording and
// order included.
nlohmann::json issue(char const* code, std::string const& message, char const* severity)
{
    return {{"code", code}, {"message", message}, {"severity", severity}};
}
nlohmann::json error(char const* code, std::string const& message)
{
    return issue(code, message, "error");
}
nlohmann::json warning(char const* code, std::string const& message)
{
    return issue(code, message, "warning");
}

// Keeps order and repeats, since the tests rely on both.
std::vector<std::string> codes_of(nlohmann::json const& issues)
{
    std::vector<std::string> codes;
    for (auto const& item : issues)
        codes.push_back(item["code"]);
    return codes;
}

class ReportValidation : public ReportFixture {
protected:
    Result<JsonText> validate(Call const& call)
    {
        return validate_report_data(state(),
                                    ValidateReportDataArgs{call.scan_id, call.engagement_id, call.scan_ids});
    }
    nlohmann::json result(Call const& call) { return parse(validate(call)); }

    // Two scans of the engagement that share plugin P1 on address 10.0.0.1, one of them with an override.
    void add_duplicated_plugin(bool with_override)
    {
        add_scan("dup-a", "2025-01-01T00:00:00+00:00", 1, 1);
        add_scan("dup-b", "2025-02-01T00:00:00+00:00", 1, 2);
        add_host("dup-a-h", "dup-a", "10.0.0.1");
        add_host("dup-b-h", "dup-b", "10.0.0.1");
        insert(finding("dup-a-f", "dup-a", "P1", "Shared", 2));
        auto second = finding("dup-b-f", "dup-b", "P1", "Shared", 2);
        if (with_override)
            second.set("consultant_severity", 3);
        insert(second);
        insert(finding("dup-b-g", "dup-b", "P1", "Shared", 2)
                   .set("consultant_title", with_override ? SqlValue("Mine") : SqlValue(nullptr)));
        // The third finding, dup-b-g, gets no host link. The linked hosts are two rows with one
        // address, which is why the warning speaks of 1 unique host.
        link("dup-a-f", "dup-a-h", "80");
        link("dup-b-f", "dup-b-h", "80");
    }
};

} // namespace

// Every check on three scans: one with each fault a scan can have, an empty one, and one that shares a
// plugin with the first.
TEST_F(ReportValidation, ReportsEveryIssueOfTheSelectedScansInOrder)
{
    // The last two arguments are the stored host and finding counts. The 5 and 5 of s1 are wrong
    // on purpose, while those of s2 and s3 agree with the rows added below.
    add_scan("s1", "2025-01-01T00:00:00+00:00", 5, 5);
    add_scan("s2", "2025-01-02T00:00:00+00:00", 0, 0);
    add_scan("s3", "2025-01-03T00:00:00+00:00", 1, 1);
    add_host("h1", "s1", "10.0.0.1");
    add_host("h2", "s1", "10.0.0.2");
    add_host("h3", "s3", "10.0.0.1");

    // The schema would refuse the severities of the next two rows, so SQLite's CHECK constraints
    // are off just for them.
    exec("PRAGMA ignore_check_constraints = ON;");
    insert(finding("f1", "s1", "P0", "One", 9).set("consultant_severity", -1));
    // SQLite keeps text that is not a number as text even in an integer column, so reading this
    // severity as a number fails and the row is skipped.
    insert(finding("f-bad", "s1", "P2", "Bad", 2).set("original_severity", "high"));
    exec("PRAGMA ignore_check_constraints = OFF;");
    insert(finding("f2", "s1", "P1", nullptr, 2).set("consultant_title", ""));
    insert(finding("f3", "s1", "P3", "Dismissed", 2).set("is_dismissed", 1));
    // A deleted finding is left out of the finding count, but the link to it below counts as
    // orphaned.
    insert(finding("f-del", "s1", "P4", "Deleted", 2).set("is_deleted", 1));
    insert(finding("g1", "s3", "P1", "Shared", 2).set("consultant_title", "Override"));
    link("f2", "h1", "80");
    link("f-del", "h2", "80");
    link("g1", "h3", "80");
    // With foreign keys enforced, SQLite would refuse rows whose parent does not exist.
    without_foreign_keys([&] {
        insert(finding_host_row("to-no-finding", "gone", "h1"));
        insert(finding_host_row("to-no-host", "f2", "no-host"));
        // Another scan's fault is not this report's: the check reads only the checked scans' rows.
        insert(finding_row("lost", "no-scan"));
    });

    // The capture starts after the seeding, so it holds only what the validation logs.
    testing_support::LogCapture capture;
    auto const answer = result({std::nullopt, "engagement-1", Ids{"s1", "s2", "s3"}});

    // The two orphaned finding links are the one to the missing finding "gone" and the one to the
    // deleted f-del. The row of f-del still exists, so its link breaks no foreign key: the 2
    // violations are the links to "gone" and to "no-host". The finding "lost" would have been a
    // third, in another table, if all rows were read.
    EXPECT_EQ(answer["errors"],
              (nlohmann::json{
                  error("ERR_SEVERITY_RANGE", "Finding f1 has original_severity 9 (expected 0-4)"),
                  error("ERR_SEVERITY_RANGE", "Finding f1 has consultant_severity -1 (expected 0-4)"),
                  error("ERR_ORPHANED_FINDING_HOST",
                        "Scan s1 has 2 finding_host rows referencing non-existent or deleted findings"),
                  error("ERR_ORPHANED_FINDING_HOST",
                        "Scan s1 has 1 finding_host rows referencing non-existent hosts"),
                  error("ERR_FK_VIOLATION", "2 foreign key violation(s) in tables: finding_host"),
              }));
    std::string const unreadable = "Invalid column type Text at index: 1, name: original_severity";
    EXPECT_EQ(
        answer["warnings"],
        (nlohmann::json{
            warning("WARN_SKIPPED_ROW",
                    "Skipped unparseable finding row in scan s1 during severity check: " + unreadable),
            warning("WARN_HOST_COUNT_MISMATCH", "Scan s1 host_count is 5 but actual host rows = 2"),
            warning("WARN_FINDING_COUNT_MISMATCH",
                    "Scan s1 finding_count is 5 but actual finding rows = 4 (active: 3, dismissed: 1, count "
                    "may be stale after triage)"),
            warning("WARN_EMPTY_TITLES", "Scan s1 has 1 finding(s) with no title (originalTitle, "
                                         "consultantTitle, and pluginName all empty)"),
            warning("WARN_EMPTY_HOSTS", "Scan s2 has 0 hosts"),
            warning("WARN_EMPTY_FINDINGS", "Scan s2 has 0 non-dismissed findings"),
            warning("WARN_DEDUP_OVERRIDE",
                    "Plugin P1 appears in 2 scans with consultant overrides — dedup merge will consolidate"),
            warning(
                "WARN_DEDUP_HOST_COUNT",
                "1 unique hosts across 1 duplicated plugin IDs — dedup merge will consolidate host lists"),
        }));
    // The findings checked are f1, f2 and g1: the unreadable, dismissed and deleted ones are not
    // included. The hosts are the two of s1 and the one of s3.
    EXPECT_EQ(answer["summary"],
              (nlohmann::json{{"findingsChecked", 3}, {"hostsChecked", 3}, {"scansChecked", 3}}));
    // Errors make a report invalid; warnings alone do not, as the next test shows.
    EXPECT_EQ(answer["valid"], false);
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"errors", "summary", "valid", "warnings"}));
    // The log line gives the same cause as the warning but does not name the scan.
    EXPECT_EQ(
        capture.logged(),
        (std::vector<std::string>{" WARN orvanta_report_lib::commands::reports: Skipped unparseable finding "
                                  "row in severity check: " +
                                  unreadable}));
}

TEST_F(ReportValidation, AnEmptyScanIsValidWithTwoWarnings)
{
    add_scan("empty", test_row_time, 0, 0);
    auto const answer = result({"empty", std::nullopt, std::nullopt});
    // The stored counts of 0 agree with the rows, so there is no mismatch warning, and a single
    // scan gets no cross-scan ones.
    EXPECT_EQ(answer, (nlohmann::json{
                          {"errors", nlohmann::json::array()},
                          {"summary", {{"findingsChecked", 0}, {"hostsChecked", 0}, {"scansChecked", 1}}},
                          {"valid", true},
                          {"warnings",
                           {warning("WARN_EMPTY_HOSTS", "Scan empty has 0 hosts"),
                            warning("WARN_EMPTY_FINDINGS", "Scan empty has 0 non-dismissed findings")}}}));
}

TEST_F(ReportValidation, ChoosesTheScansFromTheArgumentsInTheirPrecedence)
{
    add_duplicated_plugin(true);
    // The stored host count of 7 has no host rows behind it, so the 0 hosts expected when this
    // scan is named show that rows are counted, not the stored number.
    insert(scan_row("deleted", "engagement-1").set("is_deleted", 1).set("host_count", 7));
    insert(engagement_row("engagement-empty", "client-1"));
    // This engagement has a scan, but a deleted one, so choosing by engagement alone finds nothing
    // to validate.
    insert(scan_row("only-deleted", "engagement-empty").set("is_deleted", 1));

    struct Case {
        char const* name;
        Call call;
        char const* error;     // or null for a result
        std::int64_t scans;    // scansChecked
        std::int64_t hosts;    // hostsChecked
        std::int64_t findings; // findingsChecked
        bool cross_scan;       // the dedup warnings are there
    };
    // An absent or empty scan list means the engagement's scans that are not deleted, while a scan
    // named outright is checked even if deleted. A single unknown id fails the whole call. Listing
    // dup-b twice counts its host twice but its two findings once, and it brings the cross-scan
    // warning that dup-b listed once does not get.
    std::vector<Case> const cases = {
        {"nothing", {}, "Either scan_id or engagement_id + scan_ids must be provided", 0, 0, 0, false},
        {"scan ids alone",
         {std::nullopt, std::nullopt, Ids{"dup-a"}},
         "Either scan_id or engagement_id + scan_ids must be provided",
         0,
         0,
         0,
         false},
        {"engagement alone: its scans that are not deleted",
         {std::nullopt, "engagement-1", std::nullopt},
         nullptr,
         2,
         2,
         3,
         true},
        {"engagement with an empty list", {std::nullopt, "engagement-1", Ids{}}, nullptr, 2, 2, 3, true},
        {"engagement with the deleted scan named",
         {std::nullopt, "engagement-1", Ids{"deleted"}},
         nullptr,
         1,
         0,
         0,
         false},
        {"engagement without scans",
         {std::nullopt, "engagement-empty", std::nullopt},
         "No scans found to validate",
         0,
         0,
         0,
         false},
        {"scan id wins over the rest",
         {"dup-a", "engagement-1", Ids{"dup-a", "dup-b"}},
         nullptr,
         1,
         1,
         1,
         false},
        {"one scan of an engagement", {std::nullopt, "engagement-1", Ids{"dup-b"}}, nullptr, 1, 1, 2, false},
        {"a scan listed twice",
         {std::nullopt, "engagement-1", Ids{"dup-b", "dup-b"}},
         nullptr,
         2,
         2,
         2,
         true},
        {"an unknown scan",
         {"no-such-scan", std::nullopt, std::nullopt},
         "Query returned no rows",
         0,
         0,
         0,
         false},
        {"an unknown scan among known ones",
         {std::nullopt, "engagement-1", Ids{"dup-a", "no-such-scan"}},
         "Query returned no rows",
         0,
         0,
         0,
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = validate(c.call);
        if (c.error != nullptr) {
            EXPECT_EQ(error_text(answer), c.error);
            continue;
        }
        auto const checked = parse(answer);
        EXPECT_EQ(checked["summary"], (nlohmann::json{{"findingsChecked", c.findings},
                                                      {"hostsChecked", c.hosts},
                                                      {"scansChecked", c.scans}}));
        auto const codes = codes_of(checked["warnings"]);
        // This code marks the cross-scan checks because it appears for a duplicated plugin with or
        // without overrides.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "WARN_DEDUP_HOST_COUNT"), c.cross_scan ? 1 : 0);
    }
}

TEST_F(ReportValidation, ARepeatedScanIsCheckedTwice)
{
    // The scan stores 3 hosts but has 1 row, which gives the mismatch without an empty-hosts
    // warning. With no findings there is no duplicated plugin, so listing the scan twice adds
    // nothing beyond the repeated pair.
    add_scan("s1", test_row_time, 3, 0);
    add_host("h1", "s1", "10.0.0.1");
    auto const answer = result({std::nullopt, "engagement-1", Ids{"s1", "s1"}});
    EXPECT_EQ(codes_of(answer["warnings"]),
              (std::vector<std::string>{"WARN_HOST_COUNT_MISMATCH", "WARN_EMPTY_FINDINGS",
                                        "WARN_HOST_COUNT_MISMATCH", "WARN_EMPTY_FINDINGS"}));
}

TEST_F(ReportValidation, WarnsOnceForAPluginWithOverridesAndOnlyThen)
{
    for (bool const with_override : {false, true}) {
        SCOPED_TRACE(with_override ? "with overrides" : "without overrides");
        // The helper uses fixed ids, so the rows of the previous pass must go first, children
        // before parents because of the foreign keys.
        exec("DELETE FROM finding_host; DELETE FROM finding; DELETE FROM host; DELETE FROM scan;");
        add_duplicated_plugin(with_override);
        auto const answer = result({std::nullopt, "engagement-1", Ids{"dup-a", "dup-b"}});
        std::vector<std::string> expected;
        // Two findings of P1 carry overrides here, yet one warning is expected, because it is
        // given per plugin and not per finding.
        if (with_override)
            expected.push_back("WARN_DEDUP_OVERRIDE");
        expected.push_back("WARN_DEDUP_HOST_COUNT");
        EXPECT_EQ(codes_of(answer["warnings"]), expected);
        if (with_override) {
            EXPECT_EQ(
                answer["warnings"][0]["message"],
                "Plugin P1 appears in 3 scans with consultant overrides — dedup merge will consolidate");
        }
        // The host count warning stays last and reads the same in both passes, since overrides do
        // not change which hosts are shared.
        EXPECT_EQ(answer["warnings"].back()["message"],
                  "1 unique hosts across 1 duplicated plugin IDs — dedup merge will consolidate host lists");
    }
}

TEST_F(ReportValidation, LeavesOutAndLogsScanAndDedupRowsItCannotRead)
{
    add_scan("s1", test_row_time, 0, 1);
    add_scan("s2", test_row_time, 0, 1);
    // A BLOB keeps its type in a TEXT column, so neither the scan id nor the plugin ids can be
    // read as text. Both findings hold the same plugin value, so the dedup query still groups them
    // as a duplicate and reaches a row it cannot read.
    exec("INSERT INTO scan (id, engagement_id, name, created_at, updated_at) "
         "VALUES (X'01', 'engagement-1', 'Blob id', 'x', 'x');"
         "INSERT INTO finding (id, scan_id, plugin_id, created_at, updated_at) "
         "VALUES ('b1', 's1', X'41', 'x', 'x'), ('b2', 's2', X'41', 'x', 'x');");

    testing_support::LogCapture capture;
    // No scan ids are passed, so the list is read from the scan table, where the row with the BLOB
    // id is met and skipped; s1 and s2 remain.
    auto const answer = result({std::nullopt, "engagement-1", std::nullopt});
    EXPECT_EQ(answer["summary"]["scansChecked"], 2);
    auto const codes = codes_of(answer["warnings"]);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "WARN_DEDUP_HOST_COUNT"), 0)
        << "no duplicated plugin was read, so no host count is taken";
    std::string const prefix = " WARN orvanta_report_lib::commands::reports: ";
    EXPECT_EQ(capture.logged(),
              (std::vector<std::string>{
                  prefix + "Skipped unparseable scan row: Invalid column type Blob at index: 0, "
                           "name: id",
                  prefix + "Skipped unparseable dedup row: Invalid column type Blob at index: "
                           "0, name: plugin_id"}));
}
