#include "db/schema.hpp"

#include "logging/logger.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

namespace {

// The columns that the `finding` table of a new file gets from its creating statement. The later ones
// arrive through the ALTER steps below, which keeps a new file's column order equal to that of a file
// that grew over the versions.
#define ORVANTA_FINDING_BASE_COLUMNS                                                                         \
    "id TEXT PRIMARY KEY, "                                                                                  \
    "scan_id TEXT NOT NULL, "                                                                                \
    "plugin_id TEXT, "                                                                                       \
    "plugin_name TEXT, "                                                                                     \
    "reference_number TEXT, "                                                                                \
    "original_title TEXT, "                                                                                  \
    "consultant_title TEXT, "                                                                                \
    "original_description TEXT, "                                                                            \
    "consultant_description TEXT, "                                                                          \
    "original_solution TEXT, "                                                                               \
    "consultant_solution TEXT, "                                                                             \
    "original_severity INTEGER NOT NULL DEFAULT 0 CHECK(original_severity BETWEEN 0 AND 4), "                \
    "consultant_severity INTEGER CHECK(consultant_severity BETWEEN 0 AND 4 OR consultant_severity IS "       \
    "NULL), "                                                                                                \
    "residual_severity INTEGER CHECK(residual_severity BETWEEN 0 AND 4 OR residual_severity IS NULL), "      \
    "severity_rationale TEXT, "                                                                              \
    "cvss_score REAL, "                                                                                      \
    "cvss_vector TEXT, "                                                                                     \
    "cve_references TEXT, "                                                                                  \
    "plugin_output TEXT, "                                                                                   \
    "is_reviewed INTEGER NOT NULL DEFAULT 0, "                                                               \
    "is_dismissed INTEGER NOT NULL DEFAULT 0, "                                                              \
    "dismissed_rationale TEXT, "                                                                             \
    "is_deleted INTEGER NOT NULL DEFAULT 0, "                                                                \
    "created_at TEXT NOT NULL, "                                                                             \
    "updated_at TEXT NOT NULL, "

#define ORVANTA_FINDING_ADDED_COLUMNS                                                                        \
    "notes TEXT, "                                                                                           \
    "triage_status TEXT, "                                                                                   \
    "triage_priority TEXT, "                                                                                 \
    "triage_notes TEXT, "                                                                                    \
    "risk_note TEXT, "                                                                                       \
    "emailed_at TEXT, "                                                                                      \
    "emailed_by TEXT, "                                                                                      \
    "emailed_to TEXT, "                                                                                      \
    "assignee_id TEXT, "                                                                                     \
    "is_custom INTEGER NOT NULL DEFAULT 0, "

constexpr char const* connection_settings_sql = "PRAGMA journal_mode=WAL;\nPRAGMA foreign_keys=ON;";

constexpr char const* base_tables_sql = R"sql(
CREATE TABLE IF NOT EXISTS firm (id TEXT PRIMARY KEY, name TEXT NOT NULL, contact_name TEXT, contact_email TEXT, logo_path TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS client (id TEXT PRIMARY KEY, name TEXT NOT NULL, short_name TEXT, contact_name TEXT, contact_email TEXT, industry TEXT, logo_path TEXT, notes TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS engagement (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, name TEXT NOT NULL, engagement_type TEXT, reference_number TEXT, start_date TEXT, end_date TEXT, status TEXT NOT NULL DEFAULT 'active', scope_description TEXT, methodology TEXT, constraints TEXT, consultant_name TEXT, reviewer_name TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (client_id) REFERENCES client(id));
CREATE TABLE IF NOT EXISTS scan (id TEXT PRIMARY KEY, engagement_id TEXT NOT NULL, name TEXT NOT NULL, file_path TEXT, file_hash TEXT, scanner_type TEXT NOT NULL DEFAULT 'nessus', scanner_version TEXT, scan_start TEXT, scan_end TEXT, host_count INTEGER NOT NULL DEFAULT 0, finding_count INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'pending', is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (engagement_id) REFERENCES engagement(id));
CREATE TABLE IF NOT EXISTS host (id TEXT PRIMARY KEY, scan_id TEXT NOT NULL, ip_address TEXT, hostname TEXT, fqdn TEXT, operating_system TEXT, mac_address TEXT, netbios_name TEXT, host_type TEXT, finding_count_critical INTEGER NOT NULL DEFAULT 0, finding_count_high INTEGER NOT NULL DEFAULT 0, finding_count_medium INTEGER NOT NULL DEFAULT 0, finding_count_low INTEGER NOT NULL DEFAULT 0, finding_count_info INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (scan_id) REFERENCES scan(id));
CREATE TABLE IF NOT EXISTS finding ()sql" ORVANTA_FINDING_BASE_COLUMNS
                                        R"sql(FOREIGN KEY (scan_id) REFERENCES scan(id));
CREATE TABLE IF NOT EXISTS finding_host (id TEXT PRIMARY KEY, finding_id TEXT NOT NULL, host_id TEXT NOT NULL, port TEXT, protocol TEXT, service_name TEXT, created_at TEXT NOT NULL, FOREIGN KEY (finding_id) REFERENCES finding(id), FOREIGN KEY (host_id) REFERENCES host(id));
CREATE TABLE IF NOT EXISTS severity_level (id TEXT PRIMARY KEY, name TEXT NOT NULL, short_name TEXT NOT NULL, numeric_rank INTEGER NOT NULL, color_hex TEXT NOT NULL, is_system INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS classification_marking (id TEXT PRIMARY KEY, name TEXT NOT NULL, short_code TEXT NOT NULL, color_hex TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0, is_system INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
)sql";

constexpr char const* settings_table_sql =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));";

constexpr char const* triage_history_sql =
    "CREATE TABLE IF NOT EXISTS triage_history (id TEXT PRIMARY KEY, finding_id TEXT NOT NULL, "
    "event_type TEXT NOT NULL, old_value TEXT, new_value TEXT, "
    "changed_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "FOREIGN KEY (finding_id) REFERENCES finding(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS idx_triage_history_finding ON triage_history(finding_id);";

constexpr char const* client_contact_sql =
    "CREATE TABLE IF NOT EXISTS client_contact (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, "
    "name TEXT NOT NULL, email TEXT, role TEXT, phone TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, FOREIGN KEY (client_id) REFERENCES client(id));";

// "references" is an SQL keyword, so the column name is always written quoted.
constexpr char const* finding_library_sql =
    "CREATE TABLE IF NOT EXISTS finding_library (id TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "severity INTEGER NOT NULL DEFAULT 2, category TEXT, description TEXT, recommendation TEXT, "
    "\"references\" TEXT, triage_priority TEXT, created_at TEXT, updated_at TEXT);";

constexpr char const* report_tables_sql =
    "CREATE TABLE IF NOT EXISTS report_template (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "description TEXT, template_type TEXT NOT NULL, is_builtin INTEGER NOT NULL DEFAULT 0, "
    "config TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS report_history (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "client_name TEXT NOT NULL, engagement_name TEXT NOT NULL, scan_name TEXT NOT NULL, "
    "template_name TEXT NOT NULL, html_path TEXT NOT NULL, "
    "generated_at TEXT NOT NULL DEFAULT (datetime('now')));";

// A column that a later version added to a table, with its definition.
struct AddedColumn {
    char const* name;
    char const* definition;
};

// The columns one version added to one table. The step adds each of them that is missing, so a table
// left with only some of them by an earlier build that committed them one by one gets the rest.
struct ColumnStep {
    char const* table;
    std::span<AddedColumn const> columns;
};

constexpr std::array<AddedColumn, 1> scan_summary_column{{{"executive_summary", "TEXT"}}};
constexpr std::array<AddedColumn, 1> notes_column{{{"notes", "TEXT"}}};
constexpr std::array<AddedColumn, 1> client_logo_column{{{"logo", "TEXT"}}};
constexpr std::array<AddedColumn, 1> ticket_email_column{{{"ticket_system_email", "TEXT"}}};
constexpr std::array<AddedColumn, 1> subject_prefix_column{{{"email_subject_prefix", "TEXT"}}};
constexpr std::array<AddedColumn, 7> triage_columns{{
    {"triage_status", "TEXT"},
    {"triage_priority", "TEXT"},
    {"triage_notes", "TEXT"},
    {"risk_note", "TEXT"},
    {"emailed_at", "TEXT"},
    {"emailed_by", "TEXT"},
    {"emailed_to", "TEXT"},
}};
constexpr std::array<AddedColumn, 1> assignee_column{{{"assignee_id", "TEXT"}}};
constexpr std::array<AddedColumn, 1> is_custom_column{{{"is_custom", "INTEGER NOT NULL DEFAULT 0"}}};

constexpr std::array<ColumnStep, 8> early_column_steps{{
    {"scan", scan_summary_column},
    {"engagement", notes_column},
    {"finding", notes_column},
    {"client", client_logo_column},
    {"client", ticket_email_column},
    {"client", subject_prefix_column},
    {"finding", triage_columns},
    {"finding", assignee_column},
}};

constexpr ColumnStep is_custom_step{"finding", is_custom_column};

// The rebuild that gives an old `finding` table the severity constraints. Every row is copied with
// all its values, its id included; with foreign keys off, dropping the old table takes no
// triage_history row with it, and the references naming `finding` then point at the new table.
constexpr char const* finding_rebuild_sql =
    "BEGIN;\n"
    "CREATE TABLE finding_new (" ORVANTA_FINDING_BASE_COLUMNS ORVANTA_FINDING_ADDED_COLUMNS
    "FOREIGN KEY (scan_id) REFERENCES scan(id));\n"
    "INSERT INTO finding_new SELECT id, scan_id, plugin_id, plugin_name, reference_number, original_title, "
    "consultant_title, original_description, consultant_description, original_solution, "
    "consultant_solution, original_severity, consultant_severity, residual_severity, severity_rationale, "
    "cvss_score, cvss_vector, cve_references, plugin_output, is_reviewed, is_dismissed, "
    "dismissed_rationale, is_deleted, created_at, updated_at, notes, triage_status, triage_priority, "
    "triage_notes, risk_note, emailed_at, emailed_by, emailed_to, assignee_id, is_custom FROM finding;\n"
    "DROP TABLE finding;\n"
    "ALTER TABLE finding_new RENAME TO finding;\n"
    "COMMIT;";

#undef ORVANTA_FINDING_BASE_COLUMNS
#undef ORVANTA_FINDING_ADDED_COLUMNS

// The words that only a `finding` table with the severity constraints has in its stored text.
constexpr std::string_view current_finding_marker = "residual_severity INTEGER CHECK";

Result<std::int64_t> read_integer(Database& db, std::string_view sql)
{
    return query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); });
}

Result<void> run_column_step(Database& db, ColumnStep const& step)
{
    for (auto const& column : step.columns) {
        std::string const count_sql = std::string("SELECT COUNT(*) FROM pragma_table_info('") + step.table +
                                      "') WHERE name='" + column.name + "'";
        if (TRY(read_integer(db, count_sql)) > 0)
            continue;
        TRY(db.execute_batch(std::string("ALTER TABLE ") + step.table + " ADD COLUMN " + column.name + " " +
                             column.definition + ";"));
    }
    return {};
}

Result<void> log_foreign_key_violations(Statement& check)
{
    while (TRY(check.step())) {
        auto table = check.text(0);
        auto rowid = check.integer(1);
        auto parent = check.text(2);
        if (!table || !rowid || !parent)
            continue;
        std::string const violation =
            "FK violation: table=" + *table + ", rowid=" + std::to_string(*rowid) + ", parent=" + *parent;
        log_event(LogLevel::Warn, target_db_schema, "[schema migration] " + violation);
    }
    return {};
}

Result<void> rebuild_finding_table(Database& db)
{
    TRY(db.execute_batch("PRAGMA foreign_keys=OFF;"));
    // The batch rolls back its own transaction when one of its statements fails; foreign keys go back
    // on whatever the outcome, so a failed rebuild does not leave the connection unchecked.
    auto rebuilt = db.execute_batch(finding_rebuild_sql);
    auto enabled = db.execute_batch("PRAGMA foreign_keys=ON;");
    if (!rebuilt)
        return rebuilt;
    TRY(std::move(enabled));

    auto check = TRY(db.prepare("PRAGMA foreign_key_check"));
    return log_foreign_key_violations(check);
}

Result<void> run_version_step(Database& db)
{
    if (TRY(read_integer(db, "PRAGMA user_version")) > 0)
        return {};
    auto const finding_sql =
        TRY(query_one(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name='finding'", no_params(),
                      [](Statement& s) { return s.text(0); }));
    if (finding_sql.find(current_finding_marker) == std::string::npos)
        TRY(rebuild_finding_table(db));
    return db.execute_batch("PRAGMA user_version = 1;");
}

// In the order of lookup_index_names.
constexpr char const* lookup_indexes_sql =
    // A finding's links: get_finding's host list, the foreign-key check of every finding the scan delete
    // removes (and its first step), and the comparison's count of distinct hosts, which the index
    // answers alone.
    "CREATE INDEX IF NOT EXISTS idx_finding_host_finding ON finding_host(finding_id, host_id);\n"
    // A host's links: the foreign-key check of every host the scan delete removes.
    "CREATE INDEX IF NOT EXISTS idx_finding_host_host ON finding_host(host_id);\n"
    // A scan's findings and hosts: every list, report and count of one scan reads only its own rows
    // instead of every scan's, so the time a scan's report takes does not grow with the database.
    "CREATE INDEX IF NOT EXISTS idx_finding_scan ON finding(scan_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_host_scan ON host(scan_id);\n"
    // The scans of an engagement, the engagements of a client and a client's contacts: the engagement
    // page, the client page, the reports of an engagement and the deletes of a client or an engagement
    // (with their foreign-key checks) read only the rows they are about.
    "CREATE INDEX IF NOT EXISTS idx_scan_engagement ON scan(engagement_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_engagement_client ON engagement(client_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_client_contact_client ON client_contact(client_id);\n"
    // Every figure the dashboard and the engagement page count of findings, answered from this index
    // alone: a scan's counts read that scan's entries, the dashboard's all of them, a small fraction of
    // the table's pages, which hold the findings' texts.
    "CREATE INDEX IF NOT EXISTS idx_finding_counts ON finding(scan_id, is_deleted, is_dismissed, "
    "is_reviewed, "
    "triage_status, consultant_severity, original_severity);\n"
    // The e-mail queue and its count, the findings of two triage statuses out of the whole vault, and
    // the dashboard's count of each status, which the index answers alone in the order it groups by.
    "CREATE INDEX IF NOT EXISTS idx_finding_triage_status ON finding(triage_status, is_deleted, "
    "is_dismissed);\n"
    // The dashboard's latest e-mails, newest first, without a sort of every finding.
    "CREATE INDEX IF NOT EXISTS idx_finding_emailed_at ON finding(emailed_at) WHERE emailed_at IS NOT NULL;";

// The dashboard's counts of findings over the whole vault, kept with the writes that change them: the
// triggers below run inside the statement that inserts, deletes or updates a finding, so the figures
// are always those of the committed rows, whatever wrote them. One row for each kind of finding the
// dashboard tells apart (its effective severity, its triage status, `untriaged` where that is NULL,
// and whether it is deleted or dismissed) with the number of such findings; a kind that no finding has
// any more keeps its row at 0. So the dashboard reads a few dozen rows, not the findings.
constexpr char const* finding_tally_table_sql =
    "CREATE TABLE finding_tally (severity NOT NULL, triage_status TEXT NOT NULL, untriaged INTEGER NOT NULL, "
    "is_deleted INTEGER NOT NULL, is_dismissed INTEGER NOT NULL, findings INTEGER NOT NULL, "
    "PRIMARY KEY (severity, triage_status, untriaged, is_deleted, is_dismissed));\n"
    "INSERT INTO finding_tally SELECT COALESCE(consultant_severity, original_severity), "
    "COALESCE(triage_status, ''), triage_status IS NULL, is_deleted, is_dismissed, COUNT(*) FROM finding "
    "GROUP BY 1, 2, 3, 4, 5;";

// The tally's key of the finding `row` ("NEW" or "OLD" inside a trigger).
std::string tally_key(std::string const& row)
{
    return "COALESCE(" + row + ".consultant_severity, " + row + ".original_severity), COALESCE(" + row +
           ".triage_status, ''), " + row + ".triage_status IS NULL, " + row + ".is_deleted, " + row +
           ".is_dismissed";
}

std::string tally_add(std::string const& row)
{
    return "INSERT INTO finding_tally VALUES (" + tally_key(row) +
           ", 1) ON CONFLICT (severity, triage_status, untriaged, is_deleted, is_dismissed) DO UPDATE SET "
           "findings = findings + 1;";
}

std::string tally_remove(std::string const& row)
{
    return "UPDATE finding_tally SET findings = findings - 1 WHERE (severity, triage_status, untriaged, "
           "is_deleted, is_dismissed) = (" +
           tally_key(row) + ");";
}

std::string finding_tally_triggers_sql()
{
    return "CREATE TRIGGER IF NOT EXISTS finding_tally_insert AFTER INSERT ON finding BEGIN " +
           tally_add("NEW") +
           " END;\n"
           "CREATE TRIGGER IF NOT EXISTS finding_tally_delete AFTER DELETE ON finding BEGIN " +
           tally_remove("OLD") +
           " END;\n"
           // Only a write that moves the finding to another kind touches the tally: a save that keeps
           // the finding's figures (a triage priority, a note) leaves it as it was.
           "CREATE TRIGGER IF NOT EXISTS finding_tally_update AFTER UPDATE OF consultant_severity, "
           "original_severity, triage_status, is_deleted, is_dismissed ON finding WHEN (" +
           tally_key("OLD") + ") IS NOT (" + tally_key("NEW") + ") BEGIN " + tally_remove("OLD") + " " +
           tally_add("NEW") + " END;";
}

// Made and filled once, in the transaction that makes its triggers: a stop before the commit leaves
// neither, and the next unlock counts the findings again. The triggers go with the `finding` table
// when the version step rebuilds it (before this step), and are made again here.
Result<void> create_finding_tally(Database& db)
{
    auto const exists = TRY(read_integer(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'finding_tally'"));
    if (exists == 0)
        TRY(db.execute_batch(finding_tally_table_sql));
    return db.execute_batch(finding_tally_triggers_sql());
}

} // namespace

Result<void> create_lookup_indexes(Database& db)
{
    return db.with_transaction([](Database& connection) -> Result<void> {
        TRY(connection.execute_batch(lookup_indexes_sql));
        return create_finding_tally(connection);
    });
}

Result<void> initialize_schema(Database& db)
{
    // Neither setting can change inside a transaction, and neither changes the file's content.
    TRY(db.execute_batch(connection_settings_sql));
    // Every table, column and index is made in one transaction with the checks that decide what is
    // missing: a stop anywhere leaves the file as it was, and the next unlock does the whole again.
    auto made = db.with_transaction([](Database& connection) -> Result<void> {
        TRY(connection.execute_batch(base_tables_sql));
        TRY(connection.execute_batch(settings_table_sql));
        for (auto const& step : early_column_steps)
            TRY(run_column_step(connection, step));
        TRY(connection.execute_batch(triage_history_sql));
        TRY(connection.execute_batch(client_contact_sql));
        TRY(connection.execute_batch(finding_library_sql));
        TRY(run_column_step(connection, is_custom_step));
        return connection.execute_batch(report_tables_sql);
    });
    TRY(std::move(made));
    return run_version_step(db);
}

} // namespace orvanta
