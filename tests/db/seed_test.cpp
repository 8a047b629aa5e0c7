/*
 * Checks how seed_defaults fills the severity_level, classification_marking and report_template
 * tables, against a real database file in a temporary folder. Every test starts from an empty
 * schema, puts the tables into a chosen state (untouched, seeded before, half seeded, holding a
 * foreign row or blocked by a trigger), runs seed_defaults and reads the result back with SQL.
 * Rows are joined into one text, so content, number and order are compared together. Ids show
 * whether a row was kept or inserted anew, because seeding gives a new row a fresh id.
 */
#include "support/unlocked_database.hpp"
#include "support/temp_dir.hpp"

#include "db/schema.hpp"
#include "db/seed.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The folder is declared before the database, so it exists when the file is opened and outlives
// the connection, as members are destroyed in reverse order.
class SeedTest : public ::testing::Test {
protected:
    void SetUp() override { unwrap(initialize_schema(db_)); }

    // The query passed in must name its single column `row`, because the outer SELECT refers to it
    // by that name. Rows are joined by a real newline, without a trailing one: "crit:Critical" and
    // "high:High" become "crit:Critical\nhigh:High".
    std::string rows(std::string const& sql)
    {
        return text_of(db_, "SELECT group_concat(row, '\n') FROM (" + sql + ")");
    }

    TempDir dir_;
    Database db_ = unwrap(Database::open(dir_ / "seed.db"));
};

TEST_F(SeedTest, NewDatabaseGetsEveryReferenceRow)
{
    // Comparing the error text, not just a success flag, puts the actual message in the test
    // output when seeding fails.
    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");

    // Ordering by rowid gives insertion order in a new table, so the list also fixes the order in
    // which rows are seeded. In SQL a NULL in any `||` chain makes the whole line NULL, and
    // group_concat skips it, so a missing value shows up as a missing row.
    EXPECT_EQ(rows("SELECT name || '|' || short_name || '|' || numeric_rank || '|' || color_hex || '|' || "
                   "is_system AS row FROM severity_level ORDER BY rowid"),
              "Critical|CRIT|5|#9B1C1C|1\n"
              "High|HIGH|4|#C05621|1\n"
              "Medium|MED|3|#B7791F|1\n"
              "Low|LOW|2|#2F855A|1\n"
              "Informational|INFO|1|#2B6CB0|1");
    // The fourth field is the default flag: just the first marking has 1 there.
    EXPECT_EQ(rows("SELECT name || '|' || short_code || '|' || color_hex || '|' || is_default || '|' || "
                   "is_system AS row FROM classification_marking ORDER BY rowid"),
              "Confidential|CONF|#DC2626|1|1\n"
              "Client Confidential|CLIENT-CONF|#7C3AED|0|1\n"
              "Restricted|RESTRICTED|#B45309|0|1\n"
              "Internal Only|INTERNAL|#1D4ED8|0|1\n"
              "TLP:RED|TLP:RED|#DC2626|0|1\n"
              "TLP:AMBER|TLP:AMBER|#D97706|0|1\n"
              "TLP:GREEN|TLP:GREEN|#059669|0|1\n"
              "TLP:CLEAR|TLP:CLEAR|#6B7280|0|1");
    // The config is compared as exact text, so a change in its key order or spacing fails here
    // even if the JSON means the same.
    EXPECT_EQ(
        rows(
            "SELECT template_type || '|' || name || '|' || description || '|' || config || '|' || is_builtin "
            "AS row FROM report_template ORDER BY rowid"),
        "vulnerability_assessment|Vulnerability Assessment Report|Comprehensive report with detailed "
        "findings, "
        "descriptions, and "
        "recommendations|{\"sections\":[\"cover\",\"executive_summary\",\"severity_breakdown\","
        "\"findings_table\",\"detailed_findings\",\"host_inventory\"]}|1\n"
        "executive|Executive Report|High-level overview for non-technical "
        "stakeholders|{\"sections\":[\"cover\","
        "\"executive_summary\",\"severity_breakdown\",\"findings_table\"]}|1\n"
        "vulnerabilities_table|Vulnerabilities Table|Dense single-table format suitable for printing or "
        "spreadsheet import|{\"sections\":[\"cover\",\"vulnerabilities_table\"]}|1\n"
        "remediation|Remediation Report|Findings grouped by severity with remediation actions "
        "only|{\"sections\":[\"cover\",\"remediation_actions\"]}|1\n"
        "findings_by_host|Findings by Host|One section per host showing all findings affecting that "
        "host|{\"sections\":[\"cover\",\"findings_by_host\"]}|1\n"
        "host_summary_table|Host Summary Table|One row per host showing IP, hostname, OS, and finding counts "
        "by "
        "severity.|{\"sections\":[\"cover\",\"host_summary_table\"]}|1\n"
        "open_ports_report|Open Ports Report|All discovered open ports across all hosts, grouped by "
        "host.|{\"sections\":[\"cover\",\"open_ports_report\"]}|1\n"
        "actionable_findings|Actionable Findings Table|All findings with severity Medium or higher, "
        "excluding Low "
        "and Informational.|{\"sections\":[\"cover\",\"actionable_findings\"]}|1\n"
        "highest_cvss|Highest CVSS Score Report|All findings sorted by CVSS score descending, highlighting "
        "highest risk by score.|{\"sections\":[\"cover\",\"highest_cvss\"]}|1\n"
        "vulnerability_age|Vulnerability Age Report|Findings ranked by age, showing how long each "
        "vulnerability "
        "has been present.|{\"sections\":[\"cover\",\"vulnerability_age\"]}|1");

    // A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or
    // b.
    std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The fraction is either absent or has exactly 3, 6 or 9 digits: "05.123+00:00" is a valid
    // ending, "05.12+00:00" is not.
    std::regex const command_time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    // Templates carry the other time format, with a space in the middle and neither fraction nor
    // offset, which is why the loop below leaves their table out.
    std::regex const sqlite_time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (char const* table : {"severity_level", "classification_marking"}) {
        SCOPED_TRACE(table);
        std::string const t(table);
        // One seed time per table, in both columns of every row.
        EXPECT_EQ(count_of(db_, "SELECT COUNT(DISTINCT created_at) FROM " + t), 1);
        EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM " + t + " WHERE created_at <> updated_at"), 0);
        // One row can stand for the whole table, since the distinct count above has to be 1.
        EXPECT_TRUE(std::regex_match(text_of(db_, "SELECT created_at FROM " + t + " LIMIT 1"), command_time));
    }
    EXPECT_TRUE(
        std::regex_match(text_of(db_, "SELECT created_at FROM report_template LIMIT 1"), sqlite_time));

    // UNION ALL keeps repeated ids. A plain UNION would drop them in SQL, and the uniqueness check
    // below could no longer tell a repeat from a missing row.
    auto ids = unwrap(query_list(db_,
                                 "SELECT id FROM severity_level UNION ALL SELECT id FROM "
                                 "classification_marking UNION ALL SELECT id FROM report_template",
                                 no_params(), [](Statement& s) { return s.text(0); }));
    // 5 severity levels, 8 markings and 10 templates make 23.
    EXPECT_EQ(ids.size(), 23u);
    // The set drops repeats, so a size of 23 means that no id is shared, even between two tables.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 23u);
    for (auto const& id : ids)
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
}

// Ids are compared instead of names or counts: deleting and reinserting the same rows would leave
// those equal but change the ids.
TEST_F(SeedTest, SecondRunInsertsNothing)
{
    unwrap(seed_defaults(db_));
    auto const before = rows("SELECT id AS row FROM severity_level UNION ALL SELECT id FROM "
                             "classification_marking UNION ALL SELECT id FROM report_template");
    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");
    EXPECT_EQ(
        rows("SELECT id AS row FROM severity_level UNION ALL SELECT id FROM classification_marking UNION "
             "ALL SELECT id FROM report_template"),
        before);
}

// The row's name is not one of the built-in levels, so the table counts as the user's own and gets
// no additions. The decision is made per table: the markings are still seeded in the same run.
TEST_F(SeedTest, ATableWithARowOfAnotherKindIsLeftAlone)
{
    unwrap(db_.execute_batch("INSERT INTO severity_level (id, name, short_name, numeric_rank, color_hex, "
                             "created_at, updated_at) VALUES ('own', 'Own', 'O', 9, '#000000', 't', 't');"));
    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");
    EXPECT_EQ(rows("SELECT id AS row FROM severity_level"), "own");
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM classification_marking"), 8);
}

// Templates follow another rule than severity levels: each missing built-in one is put back, even
// though the table holds other rows. A custom template of the same type does not take its place.
TEST_F(SeedTest, MissingBuiltinTemplateIsRestoredAndCustomOnesDoNotCount)
{
    unwrap(seed_defaults(db_));
    std::string const old_id =
        text_of(db_, "SELECT id FROM report_template WHERE template_type = 'executive'");
    // The custom row shares the type 'executive' but has is_builtin 0, so a check by type alone
    // would wrongly find the template present.
    unwrap(db_.execute_batch("DELETE FROM report_template WHERE template_type = 'executive';"
                             "INSERT INTO report_template (id, name, template_type, is_builtin, config) "
                             "VALUES ('mine', 'My executive', 'executive', 0, '{}');"));

    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");

    // 10 seeded, less 1 deleted, plus 1 custom, plus 1 restored gives 11. It would be 10 if the
    // custom row had counted as the built-in one.
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM report_template"), 11);
    EXPECT_EQ(rows("SELECT name || '|' || description || '|' || config AS row FROM report_template "
                   "WHERE template_type = 'executive' AND is_builtin = 1"),
              "Executive Report|High-level overview for non-technical stakeholders|{\"sections\":[\"cover\","
              "\"executive_summary\",\"severity_breakdown\",\"findings_table\"]}");
    // The restored template is a new row with a new id, so a reference to the old id does not find
    // it.
    EXPECT_NE(
        text_of(db_, "SELECT id FROM report_template WHERE template_type = 'executive' AND is_builtin = 1"),
        old_id);
}

// 'Low' is fourth in the seeded order, so the failure comes in the middle of the set. Zero rows
// afterwards shows that the levels before it are undone too.
TEST_F(SeedTest, AFailingInsertLeavesNothingAndTheNextRunSeedsWhole)
{
    unwrap(db_.execute_batch("CREATE TRIGGER no_low BEFORE INSERT ON severity_level WHEN NEW.name = 'Low' "
                             "BEGIN SELECT RAISE(ABORT, 'no low'); END;"));
    EXPECT_EQ(error_text(seed_defaults(db_)), "no low");
    // RAISE(ABORT) undoes just the failing statement and leaves an open transaction open in
    // SQLite, so seed_defaults has to end it itself before it returns the error.
    EXPECT_FALSE(db_.in_transaction());
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM severity_level"), 0);

    // The same connection is used again, which shows that the failed run left no state behind that
    // hinders the next one.
    unwrap(db_.execute_batch("DROP TRIGGER no_low;"));
    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM severity_level"), 5);
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM classification_marking"), 8);
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM report_template"), 10);
}

// A table that an earlier build left half-seeded (each row was its own insert) gets the rows it lacks;
// the rows it held keep their ids.
TEST_F(SeedTest, AHalfSeededTableGetsTheRestKeepingItsRows)
{
    // The short ids and the time 't' cannot come from seeding, so they mark the rows that were
    // there before. Their names match built-in ones, unlike the 'Own' row above, and that lets the
    // table be completed.
    unwrap(db_.execute_batch(
        "INSERT INTO severity_level (id, name, short_name, numeric_rank, color_hex, created_at, updated_at) "
        "VALUES ('crit', 'Critical', 'CRIT', 5, '#9B1C1C', 't', 't'), ('high', 'High', 'HIGH', 4, '#C05621', "
        "'t', 't');"
        "INSERT INTO classification_marking (id, name, short_code, color_hex, is_default, created_at, "
        "updated_at) VALUES ('conf', 'Confidential', 'CONF', '#DC2626', 1, 't', 't');"));
    ASSERT_EQ(error_text(seed_defaults(db_)), "(no error)");
    // A replaced row would show a UUID here in place of 'crit' or 'high'.
    EXPECT_EQ(rows("SELECT id || ':' || name AS row FROM severity_level WHERE numeric_rank >= 4 ORDER BY "
                   "numeric_rank DESC"),
              "crit:Critical\nhigh:High");
    // Ranks run from 5 down to 1; a level inserted twice would appear as a repeated name.
    EXPECT_EQ(rows("SELECT name AS row FROM severity_level ORDER BY numeric_rank DESC"),
              "Critical\nHigh\nMedium\nLow\nInformational");
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM classification_marking"), 8);
    // The row already present is the default marking, so inserting it again would leave two
    // defaults.
    EXPECT_EQ(count_of(db_, "SELECT COUNT(*) FROM classification_marking WHERE is_default = 1"), 1);
    EXPECT_EQ(text_of(db_, "SELECT id FROM classification_marking WHERE name = 'Confidential'"), "conf");
}

} // namespace
