#include "support/unlocked_database.hpp"
#include "db/old_layout.hpp"
#include "logging/logging_test_support.hpp"
#include "support/temp_dir.hpp"

#include "db/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

std::vector<std::string> column_names(Database& db, std::string const& table)
{
    return unwrap(query_list(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", params(table),
                             [](Statement& s) { return s.text(0); }));
}

std::vector<std::string> table_names(Database& db)
{
    return unwrap(query_list(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
                             no_params(), [](Statement& s) { return s.text(0); }));
}

// Maps the name of a table, index or trigger to the CREATE statement SQLite stored for it. Two
// equal maps mean an unchanged layout, but say nothing about the rows. Indexes that SQLite makes
// itself behind a PRIMARY KEY have a NULL sql and are left out.
std::map<std::string, std::string> schema_texts(Database& db)
{
    std::map<std::string, std::string> texts;
    auto rows =
        unwrap(query_list(db, "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL", no_params(),
                          [](Statement& s) -> Result<std::pair<std::string, std::string>> {
                              return std::pair{TRY(s.text(0)), TRY(s.text(1))};
                          }));
    for (auto& [name, sql] : rows)
        texts[name] = sql;
    return texts;
}

// GoogleTest builds a new fixture for each test, so schema.db starts out missing. A Database local
// to the test body is destroyed before dir_ is.
class SchemaTest : public testing_support::GlobalLogFixture {
protected:
    Database open() { return unwrap(Database::open(dir_ / "schema.db")); }
    TempDir dir_;
};

// One pass over an empty file has to give the complete layout. The column lists are compared in
// order, so a new column needs its right place here as well.
TEST_F(SchemaTest, NewFileGetsFifteenTablesOneIndexAndVersionOne)
{
    auto db = open();
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");

    std::vector<std::string> const expected_tables{"classification_marking",
                                                   "client",
                                                   "client_contact",
                                                   "engagement",
                                                   "finding",
                                                   "finding_host",
                                                   "finding_library",
                                                   "firm",
                                                   "host",
                                                   "report_history",
                                                   "report_template",
                                                   "scan",
                                                   "settings",
                                                   "severity_level",
                                                   "triage_history"};
    EXPECT_EQ(table_names(db), expected_tables);
    // The indexes behind the TEXT primary keys have no sql and are skipped. A second explicit
    // index would be joined on with a comma, so this checks both the name and that there is no
    // other.
    EXPECT_EQ(
        text_of(db, "SELECT group_concat(name) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
        "idx_triage_history_finding");
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
    // WAL mode is stored in the file, whereas foreign_keys belongs to the connection and has to be
    // switched on again for each opened database.
    EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(count_of(db, "PRAGMA foreign_keys"), 1);

    std::map<std::string, std::vector<std::string>> const expected_columns{
        {"firm", {"id", "name", "contact_name", "contact_email", "logo_path", "created_at", "updated_at"}},
        {"client",
         {"id", "name", "short_name", "contact_name", "contact_email", "industry", "logo_path", "notes",
          "is_deleted", "created_at", "updated_at", "logo", "ticket_system_email", "email_subject_prefix"}},
        {"engagement",
         {"id", "client_id", "name", "engagement_type", "reference_number", "start_date", "end_date",
          "status", "scope_description", "methodology", "constraints", "consultant_name", "reviewer_name",
          "is_deleted", "created_at", "updated_at", "notes"}},
        {"scan",
         {"id", "engagement_id", "name", "file_path", "file_hash", "scanner_type", "scanner_version",
          "scan_start", "scan_end", "host_count", "finding_count", "status", "is_deleted", "created_at",
          "updated_at", "executive_summary"}},
        {"host",
         {"id", "scan_id", "ip_address", "hostname", "fqdn", "operating_system", "mac_address",
          "netbios_name", "host_type", "finding_count_critical", "finding_count_high", "finding_count_medium",
          "finding_count_low", "finding_count_info", "created_at", "updated_at"}},
        {"finding",
         {"id",
          "scan_id",
          "plugin_id",
          "plugin_name",
          "reference_number",
          "original_title",
          "consultant_title",
          "original_description",
          "consultant_description",
          "original_solution",
          "consultant_solution",
          "original_severity",
          "consultant_severity",
          "residual_severity",
          "severity_rationale",
          "cvss_score",
          "cvss_vector",
          "cve_references",
          "plugin_output",
          "is_reviewed",
          "is_dismissed",
          "dismissed_rationale",
          "is_deleted",
          "created_at",
          "updated_at",
          "notes",
          "triage_status",
          "triage_priority",
          "triage_notes",
          "risk_note",
          "emailed_at",
          "emailed_by",
          "emailed_to",
          "assignee_id",
          "is_custom"}},
        {"finding_host", {"id", "finding_id", "host_id", "port", "protocol", "service_name", "created_at"}},
        {"severity_level",
         {"id", "name", "short_name", "numeric_rank", "color_hex", "is_system", "created_at", "updated_at"}},
        {"classification_marking",
         {"id", "name", "short_code", "color_hex", "is_default", "is_system", "created_at", "updated_at"}},
        {"settings", {"key", "value", "updated_at"}},
        {"triage_history", {"id", "finding_id", "event_type", "old_value", "new_value", "changed_at"}},
        {"client_contact", {"id", "client_id", "name", "email", "role", "phone", "created_at", "updated_at"}},
        {"finding_library",
         {"id", "title", "severity", "category", "description", "recommendation", "references",
          "triage_priority", "created_at", "updated_at"}},
        {"report_template",
         {"id", "name", "description", "template_type", "is_builtin", "config", "created_at", "updated_at"}},
        {"report_history",
         {"id", "name", "client_name", "engagement_name", "scan_name", "template_name", "html_path",
          "generated_at"}},
    };
    for (auto const& [table, columns] : expected_columns) {
        SCOPED_TRACE(table);
        EXPECT_EQ(column_names(db, table), columns);
    }

    // Column names say nothing about constraints, so these look into the stored CREATE text. The
    // phrase with residual_severity marks the current finding table, and the rebuild tests look
    // for it too.
    auto const texts = schema_texts(db);
    EXPECT_NE(texts.at("finding").find("residual_severity INTEGER CHECK"), std::string::npos);
    EXPECT_NE(texts.at("finding_library").find("\"references\" TEXT"), std::string::npos);
    EXPECT_NE(texts.at("triage_history").find("ON DELETE CASCADE"), std::string::npos);
}

TEST_F(SchemaTest, ConstraintsAndDefaultsHold)
{
    auto db = open();
    unwrap(initialize_schema(db));
    // With s1 in place, the two finding cases below break nothing but their CHECK.
    unwrap(
        db.execute_batch("INSERT INTO client (id, name, created_at, updated_at) VALUES ('c1', 'C', 't', 't');"
                         "INSERT INTO engagement (id, client_id, name, created_at, updated_at) VALUES ('e1', "
                         "'c1', 'E', 't', 't');"
                         "INSERT INTO scan (id, engagement_id, name, created_at, updated_at) VALUES ('s1', "
                         "'e1', 'S', 't', 't');"));
    EXPECT_EQ(text_of(db, "SELECT scanner_type || ',' || status FROM scan"), "nessus,pending");

    // For a CHECK without a name SQLite reports the expression itself, so these messages also pin
    // the allowed range: 0 to 4, with NULL accepted for the residual severity. The values 5 and -1
    // lie just outside it.
    struct Case {
        char const* label;
        char const* sql;
        char const* error;
    } const cases[] = {
        {"severity above 4",
         "INSERT INTO finding (id, scan_id, original_severity, created_at, updated_at) VALUES ('f', 's1', 5, "
         "'t', "
         "'t')",
         "CHECK constraint failed: original_severity BETWEEN 0 AND 4"},
        {"residual severity below 0",
         "INSERT INTO finding (id, scan_id, residual_severity, created_at, updated_at) VALUES ('f', 's1', "
         "-1, 't', "
         "'t')",
         "CHECK constraint failed: residual_severity BETWEEN 0 AND 4 OR residual_severity IS NULL"},
        {"scan of a missing engagement",
         "INSERT INTO scan (id, engagement_id, name, created_at, updated_at) VALUES ('s2', 'nope', 'S', 't', "
         "'t')",
         "FOREIGN KEY constraint failed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(error_text(db.execute_batch(c.sql)), c.error);
    }

    // Deleting a finding takes its triage history with it.
    unwrap(db.execute_batch(
        "INSERT INTO finding (id, scan_id, created_at, updated_at) VALUES ('f1', 's1', 't', 't');"
        "INSERT INTO triage_history (id, finding_id, event_type) VALUES ('th', 'f1', 'status');"
        "DELETE FROM finding WHERE id = 'f1';"));
    // The cascade works just while foreign keys are enforced; without that, th would stay and the
    // count would be 1.
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM triage_history"), 0);
}

TEST_F(SchemaTest, RunningTwiceChangesNothing)
{
    auto db = open();
    unwrap(initialize_schema(db));
    unwrap(db.execute_batch("INSERT INTO settings (key, value) VALUES ('theme', 'dark');"));
    auto const before = schema_texts(db);
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(schema_texts(db), before);
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
    EXPECT_EQ(text_of(db, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
}

TEST_F(SchemaTest, OldFindingLayoutIsRebuiltOnceKeepingRowsAndHistory)
{
    auto db = open();
    unwrap(db.execute_batch(old_layout_sql));

    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");

    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
    EXPECT_EQ(count_of(db, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(db.in_transaction());
    auto const after_rebuild = schema_texts(db);
    EXPECT_NE(after_rebuild.at("finding").find("residual_severity INTEGER CHECK"), std::string::npos);
    // The rebuilt table is made under this name and then renamed, so the name must be gone
    // afterwards.
    EXPECT_EQ(after_rebuild.count("finding_new"), 0u);
    EXPECT_EQ(column_names(db, "finding").size(), 35u);
    EXPECT_EQ(column_names(db, "finding").back(), "is_custom");
    EXPECT_EQ(column_names(db, "client").back(), "email_subject_prefix");

    // Joining NULL with || gives NULL, and group_concat skips NULL, so without ifnull a finding
    // would vanish from the text. For f2 the empty severity, score, note and status each become a
    // dash. The last two fields are the new columns, assignee_id still NULL and is_custom 0, while
    // u1 and u2 show that updated_at was copied, not renewed.
    EXPECT_EQ(text_of(db,
                      "SELECT group_concat(row, ' | ') FROM (SELECT id || ',' || original_title || ',' || "
                      "original_severity || ',' || ifnull(consultant_severity, '-') || ',' || "
                      "ifnull(cvss_score, '-') || ',' || ifnull(notes, '-') || ',' || "
                      "ifnull(triage_status, '-') || ',' || created_at || ',' || updated_at || ',' || "
                      "ifnull(assignee_id, '-') || ',' || is_custom AS row FROM finding ORDER BY id)"),
              "f1,First,4,3,9.8,note one,open,t1,u1,-,0 | f2,Second,0,-,-,-,-,t2,u2,-,0");
    EXPECT_EQ(text_of(db, "SELECT group_concat(id || ':' || finding_id, ',') FROM triage_history"),
              "th1:f1,th2:f2");
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM finding_host"), 1);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);

    // The references of the dependent tables now point at the rebuilt table.
    unwrap(db.execute_batch("DELETE FROM finding_host; DELETE FROM finding WHERE id = 'f2';"));
    // The cascade took th2 along with f2 and left th1.
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM triage_history"), 1);

    // A second pass runs no rebuild.
    unwrap(db.execute_batch(
        "INSERT INTO triage_history (id, finding_id, event_type) VALUES ('th3', 'f1', 'x');"));
    auto const before = schema_texts(db);
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(schema_texts(db), before);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM triage_history"), 2);
}

TEST_F(SchemaTest, VersionZeroWithCurrentLayoutOnlySetsTheVersion)
{
    auto db = open();
    unwrap(initialize_schema(db));
    // Puts the version back while the layout stays current. This separates the two signs: a
    // rebuild depends on the layout found, not on the number 0 alone.
    unwrap(db.execute_batch("PRAGMA user_version = 0;"));
    auto const before = schema_texts(db);
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(schema_texts(db), before); // a rebuild would have quoted the renamed table's name
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
}

TEST_F(SchemaTest, BrokenReferencesAreLoggedAndTheRebuildStillSucceeds)
{
    auto db = open();
    unwrap(db.execute_batch(old_layout_sql));
    // The insert succeeds because foreign keys are not yet enforced on this connection. Its
    // finding f1 exists, so the row breaks one reference, the one to host, and the fixed rowid 7
    // gives the log line a known number.
    unwrap(db.execute_batch("INSERT INTO finding_host (rowid, id, finding_id, host_id, created_at) "
                            "VALUES (7, 'fh7', 'f1', 'missing-host', 't');"));

    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);

    auto lines = logged();
    std::vector<std::string> warnings;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(warnings),
                 [](std::string const& line) { return line.starts_with(" WARN"); });
    // Comparing the whole list also shows that the sound row fh1 brings no warning.
    EXPECT_EQ(warnings,
              std::vector<std::string>{" WARN orvanta_report_lib::db::schema: [schema migration] FK "
                                       "violation: table=finding_host, rowid=7, parent=host"});
}

TEST_F(SchemaTest, FailedRebuildLeavesNoTransactionAndForeignKeysOn)
{
    auto db = open();
    unwrap(db.execute_batch(old_layout_sql));
    // The older table has no CHECK and accepts the 9; the error comes when the rebuilt table,
    // which allows 0 to 4, is given the row.
    unwrap(db.execute_batch("UPDATE finding SET original_severity = 9 WHERE id = 'f2';"));

    EXPECT_EQ(error_text(initialize_schema(db)),
              "CHECK constraint failed: original_severity BETWEEN 0 AND 4");

    // A failure must leave the connection usable and the file as it was: no open transaction,
    // enforcement back on, and the version still 0.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count_of(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 0);
    auto const texts = schema_texts(db);
    EXPECT_EQ(texts.count("finding_new"), 0u);
    // Here the phrase must be absent, which shows that the old table is still in place; the counts
    // below show that its rows and their history are too.
    EXPECT_EQ(texts.at("finding").find("residual_severity INTEGER CHECK"), std::string::npos);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM finding"), 2);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM triage_history"), 2);

    // Once the row is mended, the next pass completes the rebuild.
    unwrap(db.execute_batch("UPDATE finding SET original_severity = 4 WHERE id = 'f2';"));
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
}

// A file that an earlier build left with only some of the triage and e-mail columns (it added them one
// statement at a time): the next pass adds every one that is missing and keeps every stored value.
TEST_F(SchemaTest, PartialTriageColumnsAreCompletedKeepingTheRows)
{
    struct Case {
        char const* name;
        std::vector<std::string> dropped;
    } const cases[] = {
        {"only the first was added",
         {"triage_priority", "triage_notes", "risk_note", "emailed_at", "emailed_by", "emailed_to",
          "assignee_id", "is_custom"}},
        {"all but the first", {"triage_status"}},
        {"one in the middle", {"emailed_at"}},
    };
    std::vector<std::string> const triage_and_later = {"triage_status", "triage_priority", "triage_notes",
                                                       "risk_note",     "emailed_at",      "emailed_by",
                                                       "emailed_to",    "assignee_id",     "is_custom"};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto db = unwrap(Database::open(dir / "half.db"));
        unwrap(initialize_schema(db));
        unwrap(db.execute_batch(
            "INSERT INTO client (id, name, created_at, updated_at) VALUES ('c1', 'Client', 't', 't');"
            "INSERT INTO engagement (id, client_id, name, created_at, updated_at) VALUES ('e1', 'c1', 'E', "
            "'t', "
            "'t');"
            "INSERT INTO scan (id, engagement_id, name, created_at, updated_at) VALUES ('s1', 'e1', 'S', "
            "'t', 't');"
            "INSERT INTO finding (id, scan_id, original_title, notes, triage_status, emailed_at, created_at, "
            "updated_at) VALUES ('f1', 's1', 'First', 'kept note', 'open', 'then', 't1', 'u1');"));
        // The first pass has set the version to 1 and nothing here resets it, so missing columns
        // must be noticed from the table itself, not from the version.
        for (auto const& column : c.dropped)
            unwrap(db.execute_batch("ALTER TABLE finding DROP COLUMN " + column + ";"));

        ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
        EXPECT_FALSE(db.in_transaction());
        auto const columns = column_names(db, "finding");
        EXPECT_EQ(columns.size(), 35u);
        // A column added by ALTER TABLE goes to the end, so a dropped emailed_at may come back
        // after is_custom. Presence and number are therefore checked, not order.
        for (auto const& column : triage_and_later)
            EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end()) << column;
        // Gives the expected text of a column: a dash if it was dropped and came back NULL,
        // otherwise the value inserted above. With triage_status dropped the row reads First,kept
        // note,-,then,0; with emailed_at dropped it reads First,kept note,open,-,0.
        auto const kept = [&](std::string const& column, char const* value) {
            bool const was_dropped = std::find(c.dropped.begin(), c.dropped.end(), column) != c.dropped.end();
            return was_dropped ? std::string("-") : std::string(value);
        };
        EXPECT_EQ(
            text_of(db, "SELECT original_title || ',' || notes || ',' || ifnull(triage_status, '-') || ',' "
                        "|| ifnull(emailed_at, '-') || ',' || is_custom FROM finding"),
            "First,kept note," + kept("triage_status", "open") + "," + kept("emailed_at", "then") + ",0");
    }
}

// A step stopped part-way leaves nothing of itself: the tables made before the failing statement are
// gone with it, and the next pass, once the cause is gone, makes the whole.
TEST_F(SchemaTest, AFailedPassLeavesTheFileAsItWas)
{
    auto db = open();
    // An index holds the name of a later table, so its creating statement fails.
    unwrap(db.execute_batch("CREATE TABLE own (x TEXT); CREATE INDEX client_contact ON own(x);"));
    // Tables and indexes share one set of names in SQLite, so creating the table client_contact is
    // refused. The exact wording of the error is left open.
    EXPECT_NE(error_text(initialize_schema(db)), "(no error)");
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(table_names(db), (std::vector<std::string>{"own"}));

    unwrap(db.execute_batch("DROP INDEX client_contact;"));
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    EXPECT_EQ(column_names(db, "finding").size(), 35u);
    EXPECT_EQ(count_of(db, "PRAGMA user_version"), 1);
}

} // namespace

namespace {

// The tally's rows that count something, and the same figures counted from the findings themselves.
std::vector<std::string> tally_rows(Database& db, char const* sql)
{
    // Gives one line per combination: severity, status, is_deleted, is_dismissed and count, such
    // as 0 NULL 0 0 2. An empty status prints as nothing between two spaces, so it stays distinct
    // from NULL.
    return unwrap(query_list(db, sql, no_params(), [](Statement& s) -> Result<std::string> {
        auto const status = TRY(s.optional_text(1));
        return std::to_string(TRY(s.integer(0))) + " " + status.value_or("NULL") + " " +
               std::to_string(TRY(s.integer(2))) + " " + std::to_string(TRY(s.integer(3))) + " " +
               std::to_string(TRY(s.integer(4)));
    }));
}
// A combination whose count has fallen to 0 has no counterpart in a GROUP BY, so such rows are
// left out. The tally marks a missing status with untriaged = 1, which CASE turns back into NULL.
constexpr char const* kept_tally =
    "SELECT severity, CASE WHEN untriaged = 1 THEN NULL ELSE triage_status END, is_deleted, is_dismissed, "
    "findings FROM finding_tally WHERE findings > 0 ORDER BY 1, 2, 3, 4";
// The consultant's severity, when set, wins over the original one. Columns and order must match
// kept_tally, because tally_rows reads both by position and the lists are compared line by line.
constexpr char const* counted_tally =
    "SELECT COALESCE(consultant_severity, original_severity), triage_status, is_deleted, is_dismissed, "
    "COUNT(*) FROM finding GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4";

} // namespace

// The dashboard's tally is kept by the writes themselves: after each kind of write it holds what a
// count of the findings gives. A file made before the tally gets it at its next pass, counted then.
TEST_F(SchemaTest, TheFindingTallyKeepsUpWithEveryWriteAndIsCountedForAnOlderFile)
{
    auto db = open();
    ASSERT_EQ(error_text(initialize_schema(db)), "(no error)");
    for (auto const& row :
         {client_row("c"), engagement_row("e", "c"), scan_row("s", "e"), scan_row("t", "e")})
        unwrap(row.insert_into(db));
    // Severities run 0, 1, 2, 0, 1, 2 for f0 to f5, and f2 alone has a status. The tally lines are
    // then 0 NULL 0 0 2, 1 NULL 0 0 2, 2 NULL 0 0 1 and 2 send_email 0 0 1.
    for (int i = 0; i < 6; ++i)
        unwrap(finding_row("f" + std::to_string(i), i < 4 ? "s" : "t")
                   .set("original_severity", i % 3)
                   .set("triage_status", i == 2 ? SqlValue("send_email") : SqlValue(nullptr))
                   .insert_into(db));
    // As a file of an earlier build: findings, neither the tally nor its triggers.
    ASSERT_EQ(error_text(create_lookup_indexes(db)), "(no error)");
    // If the call above had not made the table and all three triggers, a DROP would fail and
    // unwrap would throw. The findings stay, so the next call must count rows already present.
    unwrap(db.execute_batch("DROP TABLE finding_tally; DROP TRIGGER finding_tally_insert; "
                            "DROP TRIGGER finding_tally_delete; DROP TRIGGER finding_tally_update;"));
    ASSERT_EQ(error_text(create_lookup_indexes(db)), "(no error)");
    EXPECT_EQ(tally_rows(db, kept_tally), tally_rows(db, counted_tally));
    ASSERT_EQ(error_text(create_lookup_indexes(db)), "(no error)"); // a second pass counts nothing twice
    EXPECT_EQ(tally_rows(db, kept_tally), tally_rows(db, counted_tally));

    // The writes build on one another, so their order matters. Setting f0 and f1 to 4 moves them
    // out of severities 0 and 1; clearing f0 returns it to 0. Dismissing by original_severity = 1
    // reaches f1, which still counts under 4, and f4. At the end f0, f1, f2, f3 and g are left.
    for (char const* write : {
             "UPDATE finding SET consultant_severity = 4 WHERE id IN ('f0', 'f1')",
             "UPDATE finding SET consultant_severity = NULL WHERE id = 'f0'",
             "UPDATE finding SET triage_status = 'investigating' WHERE id = 'f3'",
             "UPDATE finding SET triage_status = '' WHERE id = 'f4'",
             "UPDATE finding SET triage_status = NULL WHERE id = 'f2'",
             "UPDATE finding SET is_dismissed = 1 WHERE original_severity = 1",
             "UPDATE finding SET is_deleted = 1 WHERE id = 'f5'",
             "UPDATE finding SET notes = 'no figure changes' WHERE id = 'f1'",
             "DELETE FROM finding WHERE scan_id = 't'",
             "INSERT INTO finding (id, scan_id, original_severity, triage_status, created_at, updated_at) "
             "VALUES ('g', 's', 3, 'emailed', '', '')",
         }) {
        SCOPED_TRACE(write);
        unwrap(db.execute_batch(write));
        EXPECT_EQ(tally_rows(db, kept_tally), tally_rows(db, counted_tally));
    }
    // A write that fails takes its change of the tally back with it.
    auto const before = tally_rows(db, kept_tally);
    // As g has no consultant severity, this would move it from 3 to 9. The CHECK refuses the
    // value, and SQLite undoes the whole statement, including anything its triggers wrote.
    EXPECT_NE(error_text(db.execute_batch("UPDATE finding SET original_severity = 9 WHERE id = 'g'")),
              "(no error)");
    EXPECT_EQ(tally_rows(db, kept_tally), before);
}
