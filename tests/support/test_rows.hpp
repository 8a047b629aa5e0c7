/*
 * Turns column and value pairs into a single INSERT. A TestRow collects SqlColumn entries through
 * set, and insert_into writes their names and numbered placeholders into the SQL, then has each
 * SqlValue bind itself to its number. The builder functions at the end return such rows by value
 * with a starting set of columns, which a test overrides by chaining set. Nothing reaches the
 * database before insert_into runs, and that call leaves the row unchanged. A parent's id given to
 * a builder is only stored, so the parent row is the test's to insert.
 */
#pragma once

// Rows that tests insert into the real schema. Every value is bound as a parameter, so a name with a
// quote in it is just a name, and a test states the values it cares about instead of writing SQL:
//
//     db.insert(finding_row("f1", "scan-1").set("original_severity", 4).set("plugin_name", nullptr));

#include "core/result.hpp"
#include "db/database.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanta::testing {

// One value as sqlite stores it: NULL, an integer (bool as 0 or 1), a real or a text.
class SqlValue {
public:
    // An exact match for nullptr, which would otherwise convert to char const* and build a string
    // from a null pointer. The value stays monostate, which binds as NULL.
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    // Takes a literal 0 as an integer rather than as a null pointer. An unsigned value above the
    // int64 maximum wraps to a negative one.
    template <std::integral T>
    SqlValue(T value) : value_(static_cast<std::int64_t>(value))
    {
    }
    SqlValue(double value) : value_(value) {}
    // A literal converts equally well to std::string and std::string_view, so without this
    // overload the call would be ambiguous. The pointer must not be null.
    SqlValue(char const* text) : value_(std::string(text)) {}
    SqlValue(std::string text) : value_(std::move(text)) {}
    SqlValue(std::string_view text) : value_(std::string(text)) {}
    // An empty optional becomes NULL, and a filled one takes the constructor for its content:
    // optional<int>(4) is stored as the integer 4.
    template <class T>
    SqlValue(std::optional<T> const& value) : SqlValue(value ? SqlValue(*value) : SqlValue(nullptr))
    {
    }

    // The index counts from 1, as in ?1.
    Result<void> bind(Statement& statement, int index) const
    {
        return std::visit(
            [&](auto const& v) -> Result<void> {
                using V = std::decay_t<decltype(v)>;
                // Each alternative compiles only its own branch. The last one takes whatever is
                // left, today only std::string, so a new alternative needs a branch before it.
                if constexpr (std::is_same_v<V, std::monostate>)
                    return statement.bind_null(index);
                else if constexpr (std::is_same_v<V, std::int64_t>)
                    return statement.bind_integer(index, v);
                else if constexpr (std::is_same_v<V, double>)
                    return statement.bind_real(index, v);
                else
                    return statement.bind_text(index, v);
            },
            value_);
    }

private:
    std::variant<std::monostate, std::int64_t, double, std::string> value_;
};

struct SqlColumn {
    std::string name;
    SqlValue value;
};

// A row of one table: the columns set so far, inserted in one statement with bound values.
class TestRow {
public:
    explicit TestRow(std::string table, std::vector<SqlColumn> const& columns = {}) : table_(std::move(table))
    {
        set(columns);
    }

    // Gives the column this value, replacing one it had.
    TestRow& set(std::string const& column, SqlValue value)
    {
        // Names are compared exactly, including case. A replaced column keeps its place, so each
        // name appears once in the INSERT.
        for (auto& existing : columns_) {
            if (existing.name == column) {
                existing.value = std::move(value);
                return *this;
            }
        }
        columns_.push_back({column, std::move(value)});
        // The row may be a temporary, as in finding_row(...).set(...), so the reference holds only
        // until the full expression ends. Copy the row to keep it.
        return *this;
    }
    TestRow& set(std::vector<SqlColumn> const& columns)
    {
        // Applied in order, so the last of two equal names wins. Columns the list doesn't name
        // keep their values.
        for (auto const& column : columns)
            set(column.name, column.value);
        return *this;
    }

    std::string const& table() const { return table_; }
    // True also for a column set to NULL.
    bool has(std::string const& column) const
    {
        for (auto const& existing : columns_) {
            if (existing.name == column)
                return true;
        }
        return false;
    }

    // Columns id and name of client give INSERT INTO client ("id", "name") VALUES (?1, ?2). At
    // least one column is needed, since SQLite rejects empty lists.
    Result<void> insert_into(Database& db) const
    {
        std::string names;
        std::string slots;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            // Quoted, so that a column named by a reserved word ("references") is a name too.
            names += (i == 0 ? "\"" : ", \"") + columns_[i].name + "\"";
            slots += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
        }
        auto statement = TRY(db.prepare("INSERT INTO " + table_ + " (" + names + ") VALUES (" + slots + ")"));
        // A failed bind returns here, before the statement has run.
        for (std::size_t i = 0; i < columns_.size(); ++i)
            TRY(columns_[i].value.bind(statement, static_cast<int>(i + 1)));
        return statement.run();
    }

private:
    std::string table_;
    // The order here fixes both the column list and the parameter numbers.
    std::vector<SqlColumn> columns_;
};

// ---- rows with every required column filled ----------------------------------------------------------
// Plain values, named after the id where a name is needed; a test sets on top what it looks at.

inline constexpr char const* test_row_time = "2025-01-01T00:00:00+00:00";

inline TestRow client_row(std::string const& id)
{
    return TestRow("client", {{"id", id},
                              {"name", "Client " + id},
                              {"is_deleted", 0},
                              {"created_at", test_row_time},
                              {"updated_at", test_row_time}});
}

inline TestRow contact_row(std::string const& id, std::string const& client_id)
{
    return TestRow("client_contact", {{"id", id},
                                      {"client_id", client_id},
                                      {"name", "Contact " + id},
                                      {"created_at", test_row_time},
                                      {"updated_at", test_row_time}});
}

inline TestRow engagement_row(std::string const& id, std::string const& client_id)
{
    return TestRow("engagement", {{"id", id},
                                  {"client_id", client_id},
                                  {"name", "Engagement " + id},
                                  {"status", "active"},
                                  {"is_deleted", 0},
                                  {"created_at", test_row_time},
                                  {"updated_at", test_row_time}});
}

inline TestRow scan_row(std::string const& id, std::string const& engagement_id)
{
    return TestRow("scan", {{"id", id},
                            {"engagement_id", engagement_id},
                            {"name", "Scan " + id},
                            {"is_deleted", 0},
                            {"created_at", test_row_time},
                            {"updated_at", test_row_time}});
}

inline TestRow host_row(std::string const& id, std::string const& scan_id)
{
    return TestRow(
        "host",
        {{"id", id}, {"scan_id", scan_id}, {"created_at", test_row_time}, {"updated_at", test_row_time}});
}

// Title and severity are not set here; a test that reads them sets them.
inline TestRow finding_row(std::string const& id, std::string const& scan_id)
{
    return TestRow(
        "finding",
        {{"id", id}, {"scan_id", scan_id}, {"created_at", test_row_time}, {"updated_at", test_row_time}});
}

inline TestRow finding_host_row(std::string const& id, std::string const& finding_id,
                                std::string const& host_id)
{
    return TestRow(
        "finding_host",
        {{"id", id}, {"finding_id", finding_id}, {"host_id", host_id}, {"created_at", test_row_time}});
}

// Sets neither the old and new values nor a time.
inline TestRow triage_history_row(std::string const& id, std::string const& finding_id)
{
    return TestRow("triage_history",
                   {{"id", id}, {"finding_id", finding_id}, {"event_type", "status_change"}});
}

// The client, engagement and scan are plain names, not ids. No file is made at html_path, so a
// test that opens the report must set a real path.
inline TestRow report_history_row(std::string const& id)
{
    return TestRow("report_history", {{"id", id},
                                      {"name", "Report " + id},
                                      {"client_name", "Client"},
                                      {"engagement_name", "Engagement"},
                                      {"scan_name", "Scan"},
                                      {"template_name", "Template"},
                                      {"html_path", "/nonexistent/" + id + ".html"},
                                      {"generated_at", test_row_time}});
}

} // namespace orvanta::testing
