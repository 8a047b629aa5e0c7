/*
 * Supplies the built-in severity levels, classification markings and report templates, and writes
 * the ones a database lacks. The constant arrays hold the rows, and seed_defaults runs the three
 * seeding steps in one transaction, stopping at the first error. Severities and markings share a
 * helper that compares stored names with the array and backs off when it finds a row of another
 * name. Report templates are checked one type at a time instead, so other rows in their table
 * don't stop them. Rows already stored are never updated.
 */
#include "db/seed.hpp"

#include "core/random.hpp"
#include "core/timestamp.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

namespace {

// A higher rank is more severe. The name is also the key that seeding matches on: after renaming
// an entry here, a table still holding the old name counts as having a foreign row and gets
// nothing more. Keep the array size equal to the rows listed, since a surplus element would have a
// null name.
constexpr std::array<SeedSeverityLevel, 5> severity_levels{{
    {"Critical", "CRIT", 5, "#9B1C1C"},
    {"High", "HIGH", 4, "#C05621"},
    {"Medium", "MED", 3, "#B7791F"},
    {"Low", "LOW", 2, "#2F855A"},
    {"Informational", "INFO", 1, "#2B6CB0"},
}};

// Just one entry, Confidential, carries the default flag; keep it to one when adding markings.
constexpr std::array<SeedClassificationMarking, 8> classification_markings{{
    {"Confidential", "CONF", "#DC2626", true},
    {"Client Confidential", "CLIENT-CONF", "#7C3AED", false},
    {"Restricted", "RESTRICTED", "#B45309", false},
    {"Internal Only", "INTERNAL", "#1D4ED8", false},
    {"TLP:RED", "TLP:RED", "#DC2626", false},
    {"TLP:AMBER", "TLP:AMBER", "#D97706", false},
    {"TLP:GREEN", "TLP:GREEN", "#059669", false},
    {"TLP:CLEAR", "TLP:CLEAR", "#6B7280", false},
}};

// Here template_type is the key, not the name: changing a type makes the next seeding add a new
// row beside the old one, while changing a name or config reaches only databases that lack the
// type. Each config is JSON text listing the report's sections.
constexpr std::array<BuiltinReportTemplate, 10> report_templates{{
    {"vulnerability_assessment", "Vulnerability Assessment Report",
     "Comprehensive report with detailed findings, descriptions, and recommendations",
     R"({"sections":["cover","executive_summary","severity_breakdown","findings_table","detailed_findings","host_inventory"]})"},
    {"executive", "Executive Report", "High-level overview for non-technical stakeholders",
     R"({"sections":["cover","executive_summary","severity_breakdown","findings_table"]})"},
    {"vulnerabilities_table", "Vulnerabilities Table",
     "Dense single-table format suitable for printing or spreadsheet import",
     R"({"sections":["cover","vulnerabilities_table"]})"},
    {"remediation", "Remediation Report", "Findings grouped by severity with remediation actions only",
     R"({"sections":["cover","remediation_actions"]})"},
    {"findings_by_host", "Findings by Host", "One section per host showing all findings affecting that host",
     R"({"sections":["cover","findings_by_host"]})"},
    {"host_summary_table", "Host Summary Table",
     "One row per host showing IP, hostname, OS, and finding counts by severity.",
     R"({"sections":["cover","host_summary_table"]})"},
    {"open_ports_report", "Open Ports Report", "All discovered open ports across all hosts, grouped by host.",
     R"({"sections":["cover","open_ports_report"]})"},
    {"actionable_findings", "Actionable Findings Table",
     "All findings with severity Medium or higher, excluding Low and Informational.",
     R"({"sections":["cover","actionable_findings"]})"},
    {"highest_cvss", "Highest CVSS Score Report",
     "All findings sorted by CVSS score descending, highlighting highest risk by score.",
     R"({"sections":["cover","highest_cvss"]})"},
    {"vulnerability_age", "Vulnerability Age Report",
     "Findings ranked by age, showing how long each vulnerability has been present.",
     R"({"sections":["cover","vulnerability_age"]})"},
}};

constexpr char const* insert_severity_sql =
    "INSERT INTO severity_level\n"
    "                (id, name, short_name, numeric_rank, color_hex, is_system, created_at, updated_at)\n"
    "                VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7)";

constexpr char const* insert_marking_sql =
    "INSERT INTO classification_marking\n"
    "                (id, name, short_code, color_hex, is_default, is_system, created_at, updated_at)\n"
    "                VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7)";

// The type is bound fourth, after name and description, although it comes first in the struct.
// SQLite supplies both times here, so no timestamp is bound.
constexpr char const* insert_template_sql =
    "INSERT INTO report_template (id, name, description, template_type, is_builtin, config, created_at, "
    "updated_at)\n"
    "                 VALUES (?1, ?2, ?3, ?4, 1, ?5, datetime('now'), datetime('now'))";

// The names of a reference table's rows; a row whose name is not text counts as nullopt.
Result<std::vector<std::optional<std::string>>> stored_names(Database& db, std::string_view sql)
{
    // Reads column 0, so the query passed in must select the name first.
    return query_list(db, sql, no_params(),
                      [](Statement& s) -> Result<std::optional<std::string>> { return s.optional_text(0); });
}

// Fills a reference table with the seed rows it lacks, matched by name, as long as every row it holds is
// one of them: an empty table gets them all, and one that an earlier build left half-filled gets the
// rest. A table that holds any other row is left as it is. The rows inserted now share one timestamp.
template <class Row, std::size_t N, class Insert>
Result<void> seed_reference_table(Database& db, std::string_view names_sql, std::array<Row, N> const& rows,
                                  Insert&& insert)
{
    // Read once, before any insert, so rows added by the loop below are not seen by its checks.
    auto const names = TRY(stored_names(db, names_sql));
    auto const is_seed_row = [&](std::optional<std::string> const& name) {
        // The match is on exact text, including case. A nullopt name fails it, so one such row is
        // enough to leave the table alone.
        return name &&
               std::any_of(rows.begin(), rows.end(), [&](Row const& row) { return *name == row.name; });
    };
    // With no rows all_of is true, so an empty table goes on to be filled. Severities holding only
    // Critical and High get the other three; holding Critical and a custom Severe, they get
    // nothing, and that still counts as success.
    if (!std::all_of(names.begin(), names.end(), is_seed_row))
        return {};
    std::string const now = command_timestamp_now();
    for (auto const& row : rows) {
        if (std::find(names.begin(), names.end(), std::optional<std::string>(row.name)) != names.end())
            continue;
        TRY(insert(row, now));
    }
    return {};
}

Result<void> seed_severity_table(Database& db)
{
    return seed_reference_table(db, "SELECT name FROM severity_level", severity_levels,
                                [&](SeedSeverityLevel const& level, std::string const& now) {
                                    return execute(db, insert_severity_sql,
                                                   params(new_uuid_v4(), level.name, level.short_name,
                                                          std::int64_t{level.numeric_rank}, level.color_hex,
                                                          now, now));
                                });
}

Result<void> seed_marking_table(Database& db)
{
    return seed_reference_table(
        db, "SELECT name FROM classification_marking", classification_markings,
        [&](SeedClassificationMarking const& marking, std::string const& now) {
            return execute(db, insert_marking_sql,
                           params(new_uuid_v4(), marking.name, marking.short_code, marking.color_hex,
                                  std::int64_t{marking.is_default ? 1 : 0}, now, now));
        });
}

Result<void> seed_report_templates(Database& db)
{
    for (auto const& report : report_templates) {
        // Counting only built-in rows means a custom template of the same type does not prevent
        // the built-in one from being added.
        auto const present = TRY(
            query_one(db, "SELECT COUNT(*) FROM report_template WHERE template_type = ?1 AND is_builtin = 1",
                      params(report.template_type), [](Statement& s) { return s.integer(0); }));
        if (present > 0)
            continue;
        TRY(execute(
            db, insert_template_sql,
            params(new_uuid_v4(), report.name, report.description, report.template_type, report.config)));
    }
    return {};
}

} // namespace

// The span views a constant array with static lifetime, so callers may keep it but own nothing.
std::span<SeedClassificationMarking const> seed_classification_markings()
{
    return classification_markings;
}

std::span<BuiltinReportTemplate const> builtin_report_templates()
{
    return report_templates;
}

Result<void> seed_defaults(Database& db)
{
    // One transaction with the checks: a stop anywhere leaves the tables as they were.
    return db.with_transaction([](Database& connection) -> Result<void> {
        TRY(seed_severity_table(connection));
        TRY(seed_marking_table(connection));
        return seed_report_templates(connection);
    });
}

} // namespace orvanta
