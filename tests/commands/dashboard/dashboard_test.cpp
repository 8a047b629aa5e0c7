/*
 * Checks the dashboard totals and the per-engagement summary against a database that each test
 * fills itself. Expected figures for a real Nessus export come from parsing the file directly,
 * while the code under test sees the same file through the import command, so the two paths check
 * each other. Hand-made rows are then added, each differing in one flag, status or date, and the
 * expected counts are adjusted by the same amounts. Results are compared as JSON values, mostly
 * whole objects, so an extra or missing key fails a test as surely as a wrong number.
 */
#include "commands/dashboard/dashboard.hpp"
#include "commands/scans/nessus_import.hpp"
#include "nessus/nessus_counts.hpp"
#include "nessus/nessus_parser.hpp"
#include "support/json_answers.hpp"
#include "support/shared_testdata.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

// The smallest real export keeps the test quick; its figures come from parsing it here.
std::filesystem::path small_real_export()
{
    auto files = real_nessus_exports();
    // An empty path tells the caller that there is no export, and the tests end early on it.
    // Without this return, min_element would give the end iterator, which must not be
    // dereferenced.
    if (files.empty())
        return {};
    return *std::min_element(files.begin(), files.end(), [](auto const& a, auto const& b) {
        return std::filesystem::file_size(a) < std::filesystem::file_size(b);
    });
}

nlohmann::json zero_severities()
{
    // Lists of string-and-value pairs become a JSON object, so all five severities are present
    // even at zero. That matters because add() reads a key before writing it.
    return {{"0", 0}, {"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}};
}

// Severity must be one of the keys already in counts, here 0 to 4. For another number, operator[]
// would insert a null and get() would throw. A negative amount takes findings out again.
void add(nlohmann::json& counts, int severity, int by)
{
    auto const key = std::to_string(severity);
    counts[key] = counts[key].get<std::int64_t>() + by;
}

// The finding count is signed, so the tests can write sums such as findings - 1 and compare them
// with JSON integers.
struct ExportFigures {
    std::size_t hosts = 0;
    std::int64_t findings = 0;
    nlohmann::json by_severity;
};

// Works from the parser's output alone, without the database, so the severities are those in the
// export before a consultant changes or dismisses anything.
ExportFigures figures_of(std::filesystem::path const& file)
{
    auto const scan = parse_nessus_xml(read_whole_file(file));
    EXPECT_TRUE(scan.ok());
    ExportFigures figures;
    figures.hosts = scan->hosts.size();
    figures.findings = static_cast<std::int64_t>(scan->findings.size());
    figures.by_severity = zero_severities();
    for (auto const& finding : scan->findings)
        add(figures.by_severity, finding.severity, 1);
    return figures;
}

// The leading :: is needed: with the using directives above, a plain testing could mean either
// GoogleTest's namespace or orvanta::testing. GoogleTest builds a new fixture object for each
// test, so rows and clock changes made through it are set up again by each test that needs them.
class Statistics : public ::testing::Test, public UnlockedDatabase {
protected:
    nlohmann::json dashboard() { return parse(get_dashboard_stats(state())); }
    nlohmann::json summary(std::string const& engagement)
    {
        return parse(get_engagement_summary(state(), {engagement}));
    }

    std::string import(std::string const& engagement, std::filesystem::path const& file,
                       std::string const& name)
    {
        // Moving the clock on after the import gives the next one a later creation time. Two
        // imports in a row are stamped 08:15:02.418230 and 08:15:03.418230, which makes their
        // newest-first order certain.
        auto id = ok(import_nessus_scan(state(), {engagement, file.string(), name}));
        clock().advance(1s);
        return id;
    }
};

TEST_F(Statistics, AnEmptyDatabaseGivesZerosWithEveryKey)
{
    // The parentheses around the JSON value keep the commas inside its braces from being read as
    // further macro arguments.
    EXPECT_EQ(dashboard(), (nlohmann::json{
                               {"activeEngagements", 0},
                               {"emailQueueCount", 0},
                               {"findingsBySeverity", zero_severities()},
                               {"recentActivity", nlohmann::json::array()},
                               {"recentScans", nlohmann::json::array()},
                               {"totalClients", 0},
                               {"totalFindings", 0},
                               {"totalScans", 0},
                               {"triageByStatus",
                                {{"emailed", 0}, {"investigating", 0}, {"send_email", 0}, {"untriaged", 0}}},
                           }));
    // An unknown engagement id yields a full summary of zeros and nulls, not an error.
    auto const empty_summary = nlohmann::json{
        {"dismissedCount", 0},     {"mostRecentScan", nullptr},
        {"previousScan", nullptr}, {"reviewedCount", 0},
        {"scanCount", 0},          {"severityCounts", zero_severities()},
        {"totalFindings", 0},      {"totalHosts", 0},
        {"unreviewedCount", 0},
    };
    EXPECT_EQ(summary("no-such-engagement"), empty_summary);
}

// A real export beside hand-made rows that each test one rule of what counts.
TEST_F(Statistics, TheDashboardCountsLiveFindingsWhateverTheirParents)
{
    auto const file = small_real_export();
    if (file.empty())
        return shared_testdata_missing();
    auto const figures = figures_of(file);

    insert(client_row("c1").set("name", "Acme"));
    insert(client_row("c-deleted").set("is_deleted", 1));
    insert(engagement_row("e1", "c1"));
    insert(engagement_row("e-completed", "c1").set("status", "completed"));
    insert(engagement_row("e-deleted", "c1").set("is_deleted", 1));
    auto const imported = import("e1", file, "Imported");
    insert(scan_row("s-hand", "e-completed")
               .set("name", "Hand")
               .set("created_at", "2025-02-01T00:00:00+00:00")
               .set("finding_count", 7)
               .set("host_count", 1));
    // Dated later than the other scans, so it would head recentScans and the activity feed if
    // deleted scans were let through.
    insert(scan_row("s-deleted", "e-completed")
               .set("is_deleted", 1)
               .set("created_at", "2026-01-01T00:00:00+00:00"));

    // Returns the row before it is inserted, so each case below can add or override columns, such
    // as clearing the plugin name.
    auto hand = [](std::string const& id, int severity) {
        return finding_row(id, "s-hand")
            .set("original_severity", severity)
            .set("plugin_name", "Plugin " + id);
    };
    // Left out of the totals, the severities and the triage counts by its dismissal, yet still
    // part of emailQueueCount.
    insert(hand("dismissed-queued", 4).set("is_dismissed", 1).set("triage_status", "send_email"));
    // Must show up nowhere: the 2030 date would put it at the top of the activity feed, and its
    // status would raise the queue to 3.
    insert(hand("deleted", 4)
               .set("is_deleted", 1)
               .set("triage_status", "send_email")
               .set("emailed_at", "2030-01-01"));
    // The consultant's severity wins over the original one, so this counts under 4 and not under
    // 1.
    insert(hand("custom", 1)
               .set("is_custom", 1)
               .set("consultant_severity", 4)
               .set("triage_status", "investigating"));
    insert(hand("queued", 2).set("triage_status", "send_email"));
    // With the plugin name cleared, the feed has to fall back to "Unknown" in its description.
    insert(hand("emailed", 3)
               .set("triage_status", "emailed")
               .set("plugin_name", nullptr)
               .set("emailed_at", "2025-03-02T00:00:00.000Z"));
    insert(hand("open", 0).set("triage_status", "open"));
    // Dismissal removes this from the counts but not from the feed, since the e-mail was still
    // sent. The consultant's title is chosen over the original title and the plugin name.
    insert(hand("emailed-then-dismissed", 0)
               .set("is_dismissed", 1)
               .set("consultant_title", "Old news")
               .set("original_title", "Original")
               .set("emailed_at", "2025-02-15T00:00:00.000Z"));
    // The finding itself is live, so it counts under severity 1 although its scan is deleted.
    insert(finding_row("in-deleted-scan", "s-deleted").set("original_severity", 1));

    auto by_severity = figures.by_severity;
    // One for each live hand-made finding, in order: custom, queued, emailed, open and
    // in-deleted-scan.
    for (int severity : {4, 2, 3, 0, 1})
        add(by_severity, severity, 1);

    auto const stats = dashboard();
    EXPECT_EQ(stats["totalClients"], 1);
    // The completed engagement counts as active here; the deleted one doesn't.
    EXPECT_EQ(stats["activeEngagements"], 2);
    EXPECT_EQ(stats["totalScans"], 2);
    EXPECT_EQ(stats["totalFindings"], figures.findings + 5);
    EXPECT_EQ(stats["findingsBySeverity"], by_severity);
    // The four buckets add up to the imported findings plus 4, one short of totalFindings, because
    // "open" is not among the four statuses.
    EXPECT_EQ(
        stats["triageByStatus"],
        (nlohmann::json{
            {"emailed", 1}, {"investigating", 1}, {"send_email", 1}, {"untriaged", figures.findings + 1}}));
    EXPECT_EQ(stats["emailQueueCount"], 2) << "dismissed findings wait in the queue too";

    // Newest first. The hand-made scan reports the 7 and 1 set on its own row: four of its
    // findings are live, and no host row was inserted for it.
    EXPECT_EQ(stats["recentScans"], (nlohmann::json{
                                        {{"clientId", "c1"},
                                         {"clientName", "Acme"},
                                         {"engagementId", "e1"},
                                         {"engagementName", "Engagement e1"},
                                         {"findingCount", figures.findings},
                                         {"hostCount", figures.hosts},
                                         {"id", imported},
                                         {"importedAt", "2025-03-01T08:15:02.418230+00:00"},
                                         {"name", "Imported"}},
                                        {{"clientId", "c1"},
                                         {"clientName", "Acme"},
                                         {"engagementId", "e-completed"},
                                         {"engagementName", "Engagement e-completed"},
                                         {"findingCount", 7},
                                         {"hostCount", 1},
                                         {"id", "s-hand"},
                                         {"importedAt", "2025-02-01T00:00:00+00:00"},
                                         {"name", "Hand"}},
                                    }));

    auto item = [](char const* type, std::string description, std::string timestamp, std::string scan,
                   std::string engagement) {
        return nlohmann::json{{"clientId", "c1"},
                              {"description", std::move(description)},
                              {"engagementId", engagement},
                              {"scanId", std::move(scan)},
                              {"timestamp", std::move(timestamp)},
                              {"type", type}};
    };
    // E-mails and imports are merged into one list by time, newest first.
    EXPECT_EQ(
        stats["recentActivity"],
        (nlohmann::json{
            item("email_sent", "Unknown sent to Acme", "2025-03-02T00:00:00.000Z", "s-hand", "e-completed"),
            item("scan_imported", "Scan Imported imported for Acme", "2025-03-01T08:15:02.418230+00:00",
                 imported, "e1"),
            item("email_sent", "Old news sent to Acme", "2025-02-15T00:00:00.000Z", "s-hand", "e-completed"),
            item("scan_imported", "Scan Hand imported for Acme", "2025-02-01T00:00:00+00:00", "s-hand",
                 "e-completed"),
        }));
}

TEST_F(Statistics, TheActivityFeedKeepsTheTenNewestAndPutsEmailsFirstOnATie)
{
    insert(client_row("c"));
    insert(engagement_row("e", "c"));
    // Six scans dated 2025-01-01 to 2025-01-06, one more than the feed and recentScans take, so s0
    // drops out of both. The e-mail below shares its date with s5 to force a tie.
    for (int i = 0; i < 6; ++i)
        insert(scan_row("s" + std::to_string(i), "e").set("created_at", "2025-01-0" + std::to_string(i + 1)));
    insert(finding_row("tie", "s0").set("plugin_name", "Tie").set("emailed_at", "2025-01-06"));

    auto feed = dashboard()["recentActivity"];
    ASSERT_EQ(feed.size(), 6u) << "five scans and one e-mail";
    EXPECT_EQ(feed[0]["type"], "email_sent");
    EXPECT_EQ(feed[1]["scanId"], "s5");
    EXPECT_EQ(feed[1]["timestamp"], feed[0]["timestamp"]);
    EXPECT_EQ(dashboard()["recentScans"].size(), 5u);

    // Dates run from 2025-02-10 to 2025-02-19, all later than the scans and the first e-mail, so
    // these ten fill the feed and push the rest out.
    for (int i = 0; i < 10; ++i)
        insert(finding_row("newer" + std::to_string(i), "s0")
                   .set("emailed_at", "2025-02-" + std::to_string(10 + i)));
    feed = dashboard()["recentActivity"];
    ASSERT_EQ(feed.size(), 10u);
    for (auto const& entry : feed)
        EXPECT_EQ(entry["type"], "email_sent") << entry.dump();
    EXPECT_EQ(feed[0]["timestamp"], "2025-02-19");
}

TEST_F(Statistics, AnEngagementSummaryCountsItsLiveScansAndComparesTheNewestTwo)
{
    auto const file = small_real_export();
    if (file.empty())
        return shared_testdata_missing();
    auto const figures = figures_of(file);

    insert(client_row("c"));
    insert(engagement_row("e", "c"));
    insert(engagement_row("one-scan", "c"));
    // Third newest of the live scans: it adds to the engagement's totals but appears as neither
    // mostRecentScan nor previousScan.
    insert(scan_row("s-old", "e").set("created_at", "2024-01-01T00:00:00+00:00"));
    insert(finding_row("old-finding", "s-old").set("original_severity", 3));
    insert(host_row("old-host", "s-old"));
    // Unlike on the dashboard, a deleted scan takes its findings and hosts out of the summary. Its
    // 2030 date would also make it the most recent scan if it were counted.
    insert(scan_row("s-deleted", "e").set("is_deleted", 1).set("created_at", "2030-01-01T00:00:00+00:00"));
    insert(
        finding_row("deleted-scan-finding", "s-deleted").set("original_severity", 4).set("is_reviewed", 1));
    insert(host_row("deleted-scan-host", "s-deleted"));
    auto const older = import("e", file, "Older");
    auto const newer = import("e", file, "Newer");
    auto const lone = import("one-scan", file, "Lone");

    // In the newer scan: one finding re-rated to Medium, one dismissed (and marked reviewed before).
    auto const rerated =
        text("SELECT id FROM finding WHERE scan_id = ?1 AND original_severity != 2 LIMIT 1", newer);
    auto const rerated_from = count("SELECT original_severity FROM finding WHERE id = ?1", *rerated);
    execute("UPDATE finding SET consultant_severity = 2 WHERE id = ?1", *rerated);
    // Skipping the re-rated finding keeps the two changes on separate rows, so each can be
    // corrected for on its own below.
    auto const dismissed =
        text("SELECT id FROM finding WHERE scan_id = ?1 AND id != ?2 LIMIT 1", newer, *rerated);
    auto const dismissed_from = count("SELECT original_severity FROM finding WHERE id = ?1", *dismissed);
    execute("UPDATE finding SET is_dismissed = 1, is_reviewed = 1 WHERE id = ?1", *dismissed);
    // Two findings of the older scan reviewed.
    execute(
        "UPDATE finding SET is_reviewed = 1 WHERE id IN (SELECT id FROM finding WHERE scan_id = ?1 LIMIT 2)",
        older);

    // Starts from the export's figures, moves the re-rated finding to 2 and removes the dismissed
    // one, which leaves findings - 1 in total.
    auto newer_counts = figures.by_severity;
    add(newer_counts, static_cast<int>(rerated_from), -1);
    add(newer_counts, 2, 1);
    add(newer_counts, static_cast<int>(dismissed_from), -1);
    auto all_counts = zero_severities();
    for (int severity = 0; severity <= 4; ++severity) {
        auto const key = std::to_string(severity);
        all_counts[key] =
            figures.by_severity[key].get<std::int64_t>() + newer_counts[key].get<std::int64_t>();
    }
    // The single finding of s-old, which was inserted by hand with severity 3.
    add(all_counts, 3, 1);

    // Two imports, less the dismissed finding, plus the one in s-old.
    auto const total = 2 * figures.findings - 1 + 1;
    // reviewedCount is 2, from the older scan: the dismissed finding and the one in the deleted
    // scan are marked reviewed as well but don't count. Reviewed and unreviewed together make up
    // the total.
    EXPECT_EQ(summary("e"), (nlohmann::json{
                                {"dismissedCount", 1},
                                {"mostRecentScan",
                                 {{"createdAt", "2025-03-01T08:15:03.418230+00:00"},
                                  {"id", newer},
                                  {"name", "Newer"},
                                  {"severityCounts", newer_counts},
                                  {"totalFindings", figures.findings - 1}}},
                                {"previousScan",
                                 {{"createdAt", "2025-03-01T08:15:02.418230+00:00"},
                                  {"id", older},
                                  {"name", "Older"},
                                  {"severityCounts", figures.by_severity},
                                  {"totalFindings", figures.findings}}},
                                {"reviewedCount", 2},
                                {"scanCount", 3},
                                {"severityCounts", all_counts},
                                {"totalFindings", total},
                                {"totalHosts", 2 * figures.hosts + 1},
                                {"unreviewedCount", total - 2},
                            }));

    // With one scan there is nothing to compare, so previousScan is null, and the other
    // engagement's scans and hosts must not leak in.
    auto const single = summary("one-scan");
    EXPECT_EQ(single["scanCount"], 1);
    EXPECT_EQ(single["mostRecentScan"]["id"], lone);
    EXPECT_TRUE(single["previousScan"].is_null());
    EXPECT_EQ(single["totalHosts"], figures.hosts);
}

} // namespace
