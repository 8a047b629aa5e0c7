/*
 * Runs the finding commands against a vault database and checks both what they answer and what
 * they store. The fixture inserts rows with chosen columns, the tests call the commands with
 * state(), and the outcome is read as parsed JSON or straight from the finding table, so a wrong
 * write cannot hide behind a right answer. Rows are inserted with an old update time, which lets a
 * test tell a row that was written from one that was left alone. Scans and hosts have to be
 * inserted before the findings and links that refer to them.
 */
#include "commands/findings/findings.hpp"
#include "support/json_answers.hpp"
#include "support/findings_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Given to rows as their updated_at on insert. A test takes a value still equal to it as the sign
// that no command wrote the row.
constexpr char const* old_time = "2000-01-01T00:00:00+00:00";

// findings_of, finding and compare unwrap their answers, so they suit calls that should succeed.
// Tests of failures call the command itself, or bulk, and read the error text from the Result.
class Findings : public VaultFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the scan row below is inserted through it and
        // names its engagement.
        VaultFixture::SetUp();
        add_scan("scan-1", "2025-01-01T00:00:00+00:00");
    }

    // The creation time matters to the comparison, which picks the newest scans by it. Passing 1
    // for deleted marks the row as deleted but leaves it in the table.
    void add_scan(std::string const& id, std::string const& created_at, int deleted = 0)
    {
        insert(scan_row(id, test_engagement_id)
                   .set({{"is_deleted", deleted}, {"created_at", created_at}, {"updated_at", created_at}}));
    }

    // An empty ip is stored as NULL, which the detail test needs for its sort order. The host name
    // follows from the id: "h-late" becomes "name-h-late".
    void add_host(std::string const& id, std::string const& scan, std::optional<std::string> const& ip)
    {
        insert(host_row(id, scan).set({{"ip_address", ip},
                                       {"hostname", "name-" + id},
                                       {"created_at", old_time},
                                       {"updated_at", old_time}}));
    }

    // The row id is built from finding, host and port, so one host can be linked to a finding on
    // several ports: "f-h-early-80" and "f-h-early-8080" are two rows. Linking the same three
    // twice would repeat the id.
    void add_link(std::string const& finding, std::string const& host, std::string const& port)
    {
        insert(finding_host_row(finding + "-" + host + "-" + port, finding, host)
                   .set({{"port", port},
                         {"protocol", "tcp"},
                         {"service_name", "www"},
                         {"created_at", old_time}}));
    }

    // A finding with plain values, then whatever the changes set.
    void add_finding(std::string const& id, std::vector<SqlColumn> const& changes = {},
                     std::string const& scan = "scan-1")
    {
        // The changes are set last so that they win over the plain values, including a nullptr
        // that turns a column into NULL. The texts are derived from the id, so finding "f" has the
        // title "Title f".
        insert(finding_row(id, scan)
                   .set({{"plugin_id", "p-" + id},
                         {"plugin_name", "Plugin " + id},
                         {"original_title", "Title " + id},
                         {"original_description", "Described"},
                         {"original_solution", "Fixed"},
                         {"original_severity", 2},
                         {"created_at", "2025-01-02T00:00:00+00:00"},
                         {"updated_at", old_time}})
                   .set(changes));
    }

    // Columns of one finding as one text, NULL as "∅".
    std::string columns_of(std::string const& id, std::string const& columns)
    {
        // Builds one SQL expression out of a comma-separated list: each column is cast to text,
        // given the NULL mark and joined with '|'. The coalesce has to wrap each column by itself,
        // since in SQL one NULL operand makes a whole || chain NULL. An empty text stays empty, so
        // it can be told apart from NULL.
        std::string sql = "SELECT ";
        std::size_t start = 0;
        bool first = true;
        // The last name has no comma after it, so its end is the length of the list and start then
        // moves one past that. For "a,b", of length 3, start goes 0, 2, 4 and the loop ends after
        // two columns.
        while (start <= columns.size()) {
            auto end = columns.find(',', start);
            if (end == std::string::npos)
                end = columns.size();
            sql += std::string(first ? "" : " || '|' || ") + "coalesce(CAST(" +
                   columns.substr(start, end - start) + " AS TEXT), '∅')";
            first = false;
            start = end + 1;
        }
        // The joined text of an existing row cannot be NULL, so "(no row)" stands for an id that
        // names no finding. The column names are pasted into the statement; the id is bound.
        return text(sql + " FROM finding WHERE id = ?1", id).value_or("(no row)");
    }

    nlohmann::json findings_of(std::string const& scan)
    {
        return nlohmann::json::parse(unwrap(get_findings(state(), GetFindingsArgs{scan})).text);
    }

    nlohmann::json finding(std::string const& id)
    {
        return nlohmann::json::parse(unwrap(get_finding(state(), SingleFindingArgs{id})).text);
    }

    // Hands back the Result unopened, because the tests need the error texts as well as the
    // successes.
    Result<void> bulk(std::vector<std::string> ids, std::string action, std::optional<std::string> value = {})
    {
        return bulk_update_findings(
            state(), BulkUpdateFindingsArgs{std::move(ids), std::move(action), std::move(value)});
    }

    nlohmann::json compare(std::string const& engagement = test_engagement_id)
    {
        return nlohmann::json::parse(
            unwrap(get_scan_comparison(state(), ScanComparisonArgs{engagement})).text);
    }
};

// Keeps the order of the list, so comparing the ids also checks the sorting. Comparison entries
// carry "findingId" instead of "id", hence the key. The key must be present in each item: reading
// a missing one from a const json value is undefined.
std::vector<std::string> ids_of(nlohmann::json const& list, char const* key = "id")
{
    std::vector<std::string> ids;
    for (auto const& item : list)
        ids.push_back(item[key].get<std::string>());
    return ids;
}

} // namespace

// The expected severities are 4, 3, 3, 3, 1, 0. Among the three equal ones the plugin name
// decides, and NULL sorts before "A" and "B".
TEST_F(Findings, ListsTheScansFindingsByOriginalSeverityThenPluginName)
{
    // The name "X" would come late by plugin name alone, so its first place shows that severity is
    // compared first. A dismissed finding is still listed.
    add_finding("critical", {{"original_severity", 4}, {"plugin_name", "X"}, {"is_dismissed", 1}});
    add_finding("unnamed", {{"original_severity", 3}, {"plugin_name", nullptr}});
    add_finding("b", {{"original_severity", 3}, {"plugin_name", "B"}});
    add_finding("a", {{"original_severity", 3}, {"plugin_name", "A"}});
    // The consultant's 4 does not lift this finding: it is placed by its original severity 1,
    // behind the threes.
    add_finding("raised", {{"original_severity", 1}, {"consultant_severity", 4}, {"plugin_name", "Z"}});
    add_finding("deleted", {{"is_deleted", 1}});
    // A CVSS score of 10 has no say in the order either, so original severity 0 puts this one
    // last.
    add_finding(
        "custom",
        {{"original_severity", 0}, {"is_custom", 1}, {"cvss_score", 10}, {"triage_status", "send_email"}});
    add_scan("scan-2", "2025-01-03T00:00:00+00:00");
    add_finding("elsewhere", {}, "scan-2");

    auto const list = findings_of("scan-1");
    EXPECT_EQ(ids_of(list), (std::vector<std::string>{"critical", "unnamed", "a", "b", "raised", "custom"}));
    // The whole key set is compared, so a key that is added or dropped fails here. Long texts such
    // as the description and the plugin output belong to the detail, not to the list.
    EXPECT_EQ(keys_of(list[0]),
              (std::vector<std::string>{"consultantSeverity", "consultantTitle", "createdAt", "cveReferences",
                                        "cvssScore", "id", "isCustom", "isDismissed", "isReviewed",
                                        "originalSeverity", "originalTitle", "pluginId", "pluginName",
                                        "scanId", "triageStatus"}));
    // The column holds the integer 1, and a JSON number does not equal a JSON boolean, so this
    // also checks the conversion.
    EXPECT_EQ(list[0]["isDismissed"], true);
    EXPECT_EQ(list[0]["cvssScore"], nullptr);
    EXPECT_EQ(list[4]["consultantSeverity"], 4);
    EXPECT_EQ(list[5]["isCustom"], true);
    EXPECT_EQ(list[5]["triageStatus"], "send_email");
    // A score of 10 reaches the page as the number 10.0.
    EXPECT_NE(unwrap(get_findings(state(), GetFindingsArgs{"scan-1"})).text.find("\"cvssScore\":10.0,"),
              std::string::npos);

    // An unknown scan and an empty id both give an empty array, not an error.
    EXPECT_EQ(unwrap(get_findings(state(), GetFindingsArgs{"no-such-scan"})).text, "[]");
    EXPECT_EQ(unwrap(get_findings(state(), GetFindingsArgs{""})).text, "[]");
}

TEST_F(Findings, LeavesOutRowsThatCannotBeReadWhereTheDetailFails)
{
    add_finding("good");
    // SQLite keeps text that does not look like a number as text even in a numeric column, so the
    // row can be stored but its score cannot be read as a number.
    add_finding("bad", {{"cvss_score", "not a number"}});
    EXPECT_EQ(ids_of(findings_of("scan-1")), (std::vector<std::string>{"good"}));
    // The message carries the index and the name of the column, so changing the order in which the
    // detail reads its columns changes this text.
    EXPECT_EQ(error_text(get_finding(state(), SingleFindingArgs{"bad"})),
              "Invalid column type Text at index: 12, name: cvss_score");
    EXPECT_EQ(error_text(get_finding(state(), SingleFindingArgs{"missing"})), "Query returned no rows");
}

// The affected hosts hold one entry for each link, not for each host, sorted by address with NULL
// first. Of the five links made here four are expected, and h-early appears twice.
TEST_F(Findings, DetailCarriesEveryColumnAndTheAffectedHosts)
{
    add_finding("f", {{"plugin_output", "out"},
                      {"cvss_vector", "AV:N"},
                      {"cve_references", "CVE-1, CVE-2"},
                      {"dismissed_rationale", "why"},
                      {"notes", "n"},
                      {"triage_priority", "high"},
                      {"emailed_to", "to@x"},
                      {"assignee_id", "contact-1"},
                      {"is_deleted", 1}});
    // The hosts go in with the highest address first, so an answer in insertion order would fail
    // the checks below.
    add_host("h-late", "scan-1", "10.0.0.9");
    add_host("h-null", "scan-1", std::nullopt);
    add_host("h-early", "scan-1", "10.0.0.1");
    add_link("f", "h-late", "443");
    add_link("f", "h-null", "22");
    add_link("f", "h-early", "80");
    add_link("f", "h-early", "8080");
    // A link whose host row is gone is not listed.
    exec("PRAGMA foreign_keys = OFF");
    add_link("f", "vanished", "1");
    exec("PRAGMA foreign_keys = ON");

    auto const detail = finding("f"); // deleted findings are still shown in full
    // Columns that were not set are present too, with null as their value, so the page can count
    // on the full set of keys.
    EXPECT_EQ(keys_of(detail), (std::vector<std::string>{"affectedHosts",
                                                         "assigneeId",
                                                         "consultantDescription",
                                                         "consultantSeverity",
                                                         "consultantSolution",
                                                         "consultantTitle",
                                                         "cveReferences",
                                                         "cvssScore",
                                                         "cvssVector",
                                                         "dismissedRationale",
                                                         "emailedAt",
                                                         "emailedBy",
                                                         "emailedTo",
                                                         "id",
                                                         "isCustom",
                                                         "isDismissed",
                                                         "isReviewed",
                                                         "notes",
                                                         "originalDescription",
                                                         "originalSeverity",
                                                         "originalSolution",
                                                         "originalTitle",
                                                         "pluginId",
                                                         "pluginName",
                                                         "pluginOutput",
                                                         "riskNote",
                                                         "scanId",
                                                         "triageNotes",
                                                         "triagePriority",
                                                         "triageStatus"}));
    EXPECT_EQ(detail["pluginOutput"], "out");
    EXPECT_EQ(detail["assigneeId"], "contact-1");
    EXPECT_EQ(detail["consultantTitle"], nullptr);

    auto const& hosts = detail["affectedHosts"];
    // An assertion that ends the test, because the lines below index up to hosts[3], and reading
    // past the end of a const json array is undefined.
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts[0]["ipAddress"], nullptr);
    EXPECT_EQ(hosts[1]["ipAddress"], "10.0.0.1");
    EXPECT_EQ(hosts[2]["ipAddress"], "10.0.0.1");
    EXPECT_EQ(hosts[3]["ipAddress"], "10.0.0.9");
    EXPECT_EQ((std::set<std::string>{hosts[1]["port"], hosts[2]["port"]}),
              (std::set<std::string>{"80", "8080"}));
    EXPECT_EQ(keys_of(hosts[3]), (std::vector<std::string>{"fqdn", "hostname", "ipAddress", "operatingSystem",
                                                           "port", "protocol", "serviceName"}));
    EXPECT_EQ(hosts[3]["hostname"], "name-h-late");
    EXPECT_EQ(hosts[3]["serviceName"], "www");

    // Without links the key is still there and holds an empty array, not null.
    add_finding("alone");
    EXPECT_EQ(finding("alone")["affectedHosts"], nlohmann::json::array());
}

// The steps share one finding and build on each other, so their order matters. It starts reviewed
// and with triage values, so that a cleared review mark and an unwanted triage write both show.
TEST_F(Findings, EditsWriteTheirColumnsAndStampTheUpdateTime)
{
    add_finding("f", {{"triage_status", "send_email"},
                      {"triage_priority", "high"},
                      {"assignee_id", "c-1"},
                      {"consultant_title", "Old"},
                      {"consultant_severity", 3},
                      {"is_reviewed", 1}});
    std::string const unchanged_triage = "send_email|high|c-1";
    // Reads the row each time it is called, so the call at the end sees the state after all the
    // edits.
    auto const triage_of = [&] { return columns_of("f", "triage_status,triage_priority,assignee_id"); };

    // The arguments after the id are title, description, solution and severity. An empty title and
    // a severity of 0 are values and get stored, while nullopt becomes NULL, which gives "|New
    // text|∅|0".
    unwrap(update_finding(state(), UpdateFindingArgs{"f", "", "New text", std::nullopt, 0}));
    EXPECT_EQ(
        columns_of("f", "consultant_title,consultant_description,consultant_solution,consultant_severity"),
        "|New text|∅|0");
    auto const stamped = columns_of("f", "updated_at");
    EXPECT_NE(stamped, old_time);
    EXPECT_TRUE(stamped.ends_with("+00:00"));

    // The update replaces all four consultant columns at once: what is not given is cleared, not
    // kept. A caller that changes one of them has to send the other three again.
    unwrap(update_finding(state(), UpdateFindingArgs{"f", {}, {}, {}, {}}));
    EXPECT_EQ(
        columns_of("f", "consultant_title,consultant_description,consultant_solution,consultant_severity"),
        "∅|∅|∅|∅");
    // 5 and -1 lie just outside the severities 0 to 4 that the table takes. The title "T" is sent
    // in the same call and must not be stored when the severity is refused.
    for (std::int64_t severity : {5, -1}) {
        SCOPED_TRACE(severity);
        auto const refused =
            error_text(update_finding(state(), UpdateFindingArgs{"f", "T", {}, {}, severity}));
        // Checks for this part of the message and leaves the rest of the wording open.
        EXPECT_NE(refused.find("CHECK constraint failed"), std::string::npos) << refused;
        EXPECT_EQ(columns_of("f", "consultant_title"), "∅");
    }

    // Dismissing takes the review mark away: the finding started with is_reviewed 1 and now has 0.
    unwrap(dismiss_finding(state(), DismissFindingArgs{"f", "false positive"}));
    EXPECT_EQ(columns_of("f", "is_dismissed,dismissed_rationale,is_reviewed"), "1|false positive|0");
    // A finding that is already dismissed can be dismissed again, and the new rationale replaces
    // the old one. Without a rationale the column goes back to NULL while the finding stays
    // dismissed.
    unwrap(dismiss_finding(state(), DismissFindingArgs{"f", "accepted risk"}));
    EXPECT_EQ(columns_of("f", "dismissed_rationale"), "accepted risk");
    unwrap(dismiss_finding(state(), DismissFindingArgs{"f", std::nullopt}));
    EXPECT_EQ(columns_of("f", "is_dismissed,dismissed_rationale"), "1|∅");
    // Undoing the dismissal does not bring back the review mark that the dismissal took away.
    unwrap(undismiss_finding(state(), SingleFindingArgs{"f"}));
    EXPECT_EQ(columns_of("f", "is_dismissed,dismissed_rationale,is_reviewed"), "0|∅|0");

    unwrap(save_finding_notes(state(), SaveFindingNotesArgs{"f", "private"}));
    EXPECT_EQ(columns_of("f", "notes"), "private");
    unwrap(save_finding_notes(state(), SaveFindingNotesArgs{"f", std::nullopt}));
    EXPECT_EQ(columns_of("f", "notes"), "∅");

    // The toggle turns any set mark off.
    execute("UPDATE finding SET is_reviewed = 2, updated_at = ?1 WHERE id = 'f'", old_time);
    // The mark is 2 here, so a toggle that counts only 1 as set would not give 0. The update time
    // was put back as well, so the new stamp must come from this call.
    unwrap(mark_finding_reviewed(state(), SingleFindingArgs{"f"}));
    EXPECT_EQ(columns_of("f", "is_reviewed"), "0");
    EXPECT_NE(columns_of("f", "updated_at"), old_time);
    unwrap(mark_finding_reviewed(state(), SingleFindingArgs{"f"}));
    EXPECT_EQ(columns_of("f", "is_reviewed"), "1");

    // None of the edits above may reach the triage columns or, below, the original texts and
    // severity.
    EXPECT_EQ(triage_of(), unchanged_triage);
    EXPECT_EQ(
        columns_of("f", "original_title,original_description,original_solution,original_severity,is_deleted"),
        "Title f|Described|Fixed|2|0");

    // An id that names no finding changes nothing and is no error, except for the toggle.
    unwrap(update_finding(state(), UpdateFindingArgs{"missing", "T", {}, {}, {}}));
    unwrap(dismiss_finding(state(), DismissFindingArgs{"missing", "r"}));
    unwrap(undismiss_finding(state(), SingleFindingArgs{"missing"}));
    unwrap(save_finding_notes(state(), SaveFindingNotesArgs{"missing", "n"}));
    EXPECT_EQ(error_text(mark_finding_reviewed(state(), SingleFindingArgs{"missing"})),
              "Query returned no rows");
    // Still one row, so none of the calls for "missing" created a finding.
    EXPECT_EQ(count("SELECT count(*) FROM finding"), 1);
}

// Each case runs on three fresh findings. a and c are named in the call, and b is left out to show
// that other rows stay as they are.
TEST_F(Findings, BulkActionsWriteTheirOwnColumns)
{
    struct Case {
        char const* name;
        std::vector<SqlColumn> start;
        std::string action;
        std::optional<std::string> value;
        std::string expected; // is_reviewed|is_dismissed|dismissed_rationale|consultant_severity
    };
    // Dismissing in bulk differs from dismissing one finding: it keeps the review mark, and a
    // value sent along is not stored as the rationale. Marking as reviewed does lift the
    // dismissal, but keeps the rationale, and so does a reset.
    Case const cases[] = {
        {"mark_reviewed undismisses, keeps the rationale",
         {{"is_dismissed", 1}, {"dismissed_rationale", "r"}},
         "mark_reviewed",
         {},
         "1|0|r|∅"},
        {"dismiss clears the rationale, keeps the review",
         {{"is_reviewed", 1}, {"dismissed_rationale", "r"}},
         "dismiss",
         "ignored",
         "1|1|∅|∅"},
        {"reset keeps rationale and severity",
         {{"is_reviewed", 1}, {"is_dismissed", 1}, {"dismissed_rationale", "r"}, {"consultant_severity", 2}},
         "reset",
         {},
         "0|0|r|2"},
        {"change_severity", {}, "change_severity", "3", "0|0|∅|3"},
        {"change_severity with a sign", {}, "change_severity", "+3", "0|0|∅|3"},
        {"change_severity to informational", {{"consultant_severity", 4}}, "change_severity", "0", "0|0|∅|0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the ids a, b and c, so the rows of the case before have to go first.
        exec("DELETE FROM finding");
        auto changes = c.start;
        // Set in each case, to catch an action that writes a column it does not own.
        changes.push_back({"triage_notes", "kept"});
        for (char const* id : {"a", "b", "c"})
            add_finding(id, changes);
        // An unknown id between known ones and an id given twice must not stop the call or change
        // its result: c, which comes after the unknown one, is still updated.
        unwrap(bulk({"a", "unknown", "c", "a"}, c.action, c.value));
        for (char const* id : {"a", "c"}) {
            EXPECT_EQ(columns_of(id, "is_reviewed,is_dismissed,dismissed_rationale,consultant_severity"),
                      c.expected);
            EXPECT_EQ(columns_of(id, "triage_notes"), "kept");
        }
        EXPECT_EQ(columns_of("b", "updated_at"), old_time);
        // One time for the whole call.
        EXPECT_EQ(count("SELECT count(DISTINCT updated_at) FROM finding WHERE id IN ('a', 'c')"), 1);
        // Two untouched rows would share a single time as well, so this check is what proves that
        // the shared time is a new one.
        EXPECT_NE(columns_of("a", "updated_at"), old_time);
    }
}

// Both findings start reviewed and without a consultant severity, so a write to just one of them,
// by either kind of action, shows in the count at the end.
TEST_F(Findings, BulkFailuresWriteNothing)
{
    add_finding("a", {{"is_reviewed", 1}});
    add_finding("b", {{"is_reviewed", 1}});
    struct Case {
        char const* name;
        std::string action;
        std::optional<std::string> value;
        std::string expected;
    };
    // Neither values nor action names are trimmed or case-folded. The two long numbers are one
    // above the largest and one below the smallest signed 64-bit integer, and each side has its
    // own message.
    Case const cases[] = {
        {"no value", "change_severity", std::nullopt, "value required for change_severity"},
        {"empty value", "change_severity", "", "cannot parse integer from empty string"},
        {"leading space", "change_severity", " 3", "invalid digit found in string"},
        {"fraction", "change_severity", "3.0", "invalid digit found in string"},
        {"lone sign", "change_severity", "-", "invalid digit found in string"},
        {"too large", "change_severity", "9223372036854775808", "number too large to fit in target type"},
        {"too small", "change_severity", "-9223372036854775809", "number too small to fit in target type"},
        {"letter case", "Mark_reviewed", std::nullopt, "Unknown bulk action: Mark_reviewed"},
        {"trailing space", "mark_reviewed ", std::nullopt, "Unknown bulk action: mark_reviewed "},
        {"empty action", "", std::nullopt, "Unknown bulk action: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(bulk({"a", "b"}, c.action, c.value)), c.expected);
    }
    // Out of range: refused by the schema on the first id.
    auto const refused = error_text(bulk({"a", "b"}, "change_severity", "7"));
    // "7" is a well-formed integer, so it passes the reading of the text and fails only at the
    // write. The checks below therefore also cover a call that had already begun to write.
    EXPECT_NE(refused.find("CHECK constraint failed"), std::string::npos) << refused;

    // A row counts only if its time, its missing severity and its review mark are all as they
    // were, so 2 means that both findings are unchanged.
    EXPECT_EQ(count("SELECT count(*) FROM finding WHERE updated_at = ?1 AND consultant_severity IS NULL AND "
                    "is_reviewed = 1",
                    old_time),
              2);
    // A transaction left open by the failed call would take in later writes on this connection,
    // and SQLite refuses to begin another one inside it.
    EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));

    // Nothing to change: nothing is checked either.
    unwrap(bulk({}, "no such action"));
    unwrap(bulk({}, "change_severity"));
}

// The reader accepts the full 64-bit range. That a severity lies between 0 and 4 is left to the
// constraint of the table, as the failure for "7" in the test above shows.
TEST_F(Findings, BulkSeverityTextIsReadAsASigned64BitInteger)
{
    struct Case {
        char const* text;
        // Empty where the text must be refused.
        std::optional<std::int64_t> value;
    };
    // The smallest integer has a magnitude one larger than the largest, so a reader that collects
    // the digits as a positive number and negates it at the end would overflow on it.
    Case const cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+4", 4},
        {"0004", 4},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"4 ", {}},
        {"++4", {}},
        {"0x4", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_bulk_severity(c.text);
        // Turns a refusal into an empty optional, so one comparison covers both the accepted and
        // the refused texts.
        EXPECT_EQ(parsed ? std::optional<std::int64_t>(*parsed) : std::nullopt, c.value);
    }
    // The first fault met decides the text.
    EXPECT_EQ(error_text(parse_bulk_severity("99999999999999999999x")),
              "number too large to fit in target type");
    // Here the letter is met before the digits can overflow. In the text above the digits run past
    // the limit before the x is reached, which gives the other message.
    EXPECT_EQ(error_text(parse_bulk_severity("x99999999999999999999")), "invalid digit found in string");
}

// The latest scan has plugins 10, 20 and 30, the previous one 20 and 40. So 10 and 30 are new, 20
// persists and 40 is remediated.
TEST_F(Findings, ComparesTheTwoNewestScansByPluginId)
{
    // scan-1 (created first) is the oldest and plays no part.
    add_scan("previous", "2025-02-01T00:00:00+00:00");
    add_scan("latest", "2025-03-01T00:00:00+00:00");
    add_scan("deleted", "2025-04-01T00:00:00+00:00", 1);
    // Plugin 10 was seen in the oldest scan, but it still has to count as new, because only the
    // two newest scans are compared.
    add_finding("old-10", {{"plugin_id", "10"}}, "scan-1");
    add_finding("prev-20", {{"plugin_id", "20"}, {"original_severity", 3}}, "previous");
    add_finding("prev-40", {{"plugin_id", "40"}, {"original_severity", 1}}, "previous");
    add_finding("new-10", {{"plugin_id", "10"}, {"original_severity", 1}, {"consultant_severity", 4}},
                "latest");
    // Plugin 20 has severity 2 here and 3 in the previous scan, which shows below whose values are
    // reported. Being dismissed does not take a finding out of the comparison.
    add_finding("new-20", {{"plugin_id", "20"}, {"original_severity", 2}, {"is_dismissed", 1}}, "latest");
    add_finding("new-30", {{"plugin_id", "30"}, {"original_severity", 2}, {"consultant_title", ""}},
                "latest");
    // A finding without a plugin id cannot be matched and is expected in none of the three lists.
    add_finding("new-null", {{"plugin_id", nullptr}}, "latest");
    // Deleted, so it must not count as a match for plugin 40, which stays remediated.
    add_finding("new-gone", {{"plugin_id", "40"}, {"is_deleted", 1}}, "latest");
    add_host("ha", "latest", "10.0.0.1");
    add_host("hb", "latest", "10.0.0.2");
    // Three links but two different hosts, so the host count below must be 2.
    add_link("new-10", "ha", "80");
    add_link("new-10", "ha", "443");
    add_link("new-10", "hb", "22");

    auto const comparison = compare();
    EXPECT_EQ(keys_of(comparison),
              (std::vector<std::string>{"new", "newScanName", "persistent", "prevScanName", "remediated"}));
    EXPECT_EQ(comparison["newScanName"], "Scan latest");
    EXPECT_EQ(comparison["prevScanName"], "Scan previous");
    // By effective severity, then title: the empty consultant title wins over the original one.
    EXPECT_EQ(ids_of(comparison["new"], "findingId"), (std::vector<std::string>{"new-10", "new-30"}));
    EXPECT_EQ(ids_of(comparison["persistent"], "findingId"), (std::vector<std::string>{"new-20"}));
    EXPECT_EQ(ids_of(comparison["remediated"], "findingId"), (std::vector<std::string>{"prev-40"}));

    auto const& raised = comparison["new"][0];
    // The whole object is compared, so an extra key fails too. The severity is the consultant's 4,
    // not the original 1.
    EXPECT_EQ(raised, (nlohmann::json{{"pluginId", "10"},
                                      {"title", "Title new-10"},
                                      {"severity", 4},
                                      {"hostCount", 2},
                                      {"findingId", "new-10"},
                                      {"scanId", "latest"}}));
    EXPECT_EQ(comparison["new"][1]["title"], "");
    EXPECT_EQ(comparison["new"][1]["hostCount"], 0);
    // A persistent finding is reported from the newer scan: its id and scan are the latest ones,
    // and the severity is 2, not 3.
    EXPECT_EQ(comparison["persistent"][0]["scanId"], "latest");
    EXPECT_EQ(comparison["persistent"][0]["severity"], 2);

    // Identical plugin sets: everything persists.
    exec("UPDATE finding SET plugin_id = '20' WHERE id IN ('new-10', 'new-30', 'prev-40')");
    // Now new-10, new-20 and new-30 all have plugin 20, as do prev-20 and prev-40. The size of 3
    // shows that each finding of the latest scan is listed, without merging those that share a
    // plugin.
    auto const same = compare();
    EXPECT_EQ(same["new"], nlohmann::json::array());
    EXPECT_EQ(same["remediated"], nlohmann::json::array());
    EXPECT_EQ(same["persistent"].size(), 3u);
}

// The engagement has two scan rows, but the deleted one does not count, which leaves scan-1 alone.
// An unknown engagement gets the same message, not one of its own.
TEST_F(Findings, ComparisonNeedsTwoScansThatAreNotDeleted)
{
    add_scan("deleted", "2025-04-01T00:00:00+00:00", 1);
    for (char const* engagement : {test_engagement_id, "no-such-engagement"}) {
        SCOPED_TRACE(engagement);
        EXPECT_EQ(error_text(get_scan_comparison(state(), ScanComparisonArgs{engagement})),
                  "Need at least two scans to compare.");
    }
}
