#pragma once

// JSON records read straight from a row. A record layout names, for each field, the SQL expression that
// yields it, the camelCase key it is written under and the kind it is read as; the SELECT list is built
// from the layout, so the list and the reads cannot drift apart. A row that holds something other than
// the declared kinds "cannot be read" and list commands leave it out. Keys come out in byte order
// (nlohmann::json keeps objects in a std::map).
//
// A large list can skip the tree: its rows are read as plain values (read_values) and appended to the
// answer's text as they are (append_json, RecordProjection), byte for byte what the tree would write.

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "db/database.hpp"

#include <functional>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanta {

enum class ColumnKind {
    Text,            // TEXT, never NULL
    OptionalText,    // TEXT or NULL
    Integer,         // INTEGER, never NULL
    OptionalInteger, // INTEGER or NULL
    Flag,            // INTEGER read as a bool
    Real,            // REAL (an integer is accepted); a non-finite value becomes null
    OptionalReal,
};

// Keys, expressions and names are string literals: a layout keeps the pointers.
struct RecordField {
    char const* key; // the JSON key
    char const* sql; // the expression in the SELECT list, with its alias if it has one ("… AS title")
    ColumnKind kind;
};

// One field's value as a record holds it: null, text, integer, flag or real (a non-finite real is
// null, as in the JSON record).
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, bool, double>;
// A row's values, field i of the layout at index i.
using RecordValues = std::vector<FieldValue>;

// The text of a value; empty for anything that is not text.
std::string_view text_or_empty(FieldValue const& value);

// A key of a written record: `"key":`, with the comma before it for any but the first, escaped as the
// JSON writer escapes keys, and the field it is written from.
struct JsonMember {
    std::string prefix;
    std::size_t field;
};

// What a written record holds: its members in byte order of their keys, and the fields that are read
// but not written (a left-out key, or a key repeated later in the layout).
struct JsonShape {
    std::vector<JsonMember> members;
    std::vector<std::size_t> unwritten;
};

// What one record is: where its rows come from (FROM with its joins, which define the aliases the
// expressions use) and its fields in SELECT order. The commands add the rest (WHERE, ORDER BY, LIMIT)
// with bound parameters.
//
// Every layout registers itself for as long as it exists, so a test can run all of them against the
// real schema; layouts of the commands are objects at namespace scope and live for the whole run.
class RecordLayout {
public:
    RecordLayout(char const* name, char const* from, std::initializer_list<RecordField> fields);
    // The leading fields, shared with another record, then the record's own.
    RecordLayout(char const* name, char const* from, std::span<RecordField const> leading,
                 std::initializer_list<RecordField> own);
    RecordLayout(RecordLayout const&) = delete;
    RecordLayout& operator=(RecordLayout const&) = delete;
    ~RecordLayout();

    std::string_view name() const { return name_; }
    std::vector<RecordField> const& fields() const { return fields_; }

    // "SELECT <the fields' expressions> <from>", then `clauses` after a space when there are any.
    std::string select(std::string_view clauses = {}) const;

    // Reads the current row of a statement made from select(): field i from column i.
    Result<nlohmann::json> read(Statement const& row) const;
    // The same row as values; a row that read() refuses is refused with the same error.
    Result<RecordValues> read_values(Statement const& row) const;
    // The record read() makes of those values.
    nlohmann::json to_json(RecordValues const& values) const;
    // Appends the record as compact JSON: exactly to_json_text(to_json(values)).
    void append_json(RecordValues const& values, std::string& out) const;
    // Appends the current row as compact JSON, exactly to_json_text(read(row)), without copying its
    // texts; a row that read() refuses leaves `out` as it was and is refused with the same error.
    Result<void> append_row(Statement const& row, std::string& out) const;

    // The field written under `key`; a panic when there is none (keys are literals of the program).
    std::size_t index_of(std::string_view key) const;
    // Every key once (a repeated key is written from its last field) but the omitted ones.
    JsonShape shape(std::span<char const* const> omitted = {}) const;
    // The keys of a written record, in byte order.
    std::vector<char const*> written_keys() const;

private:
    // Builds the SELECT from the fields and registers the layout.
    void finish(char const* from);

    char const* name_;
    std::string select_from_; // "SELECT … FROM …"
    std::vector<RecordField> fields_;
    JsonShape shape_;
};

// A layout's records written without some of their keys, as the tree writes a record after erasing
// them (the values are still read, so the same rows are skipped).
class RecordProjection {
public:
    RecordProjection(RecordLayout const& layout, std::initializer_list<char const*> omitted);
    void append_json(RecordValues const& values, std::string& out) const;
    Result<void> append_row(Statement const& row, std::string& out) const;
    // The keys of a written record, in byte order.
    std::vector<char const*> written_keys() const;

private:
    RecordLayout const& layout_;
    JsonShape shape_;
};

// Every layout that exists now, in the order they were made.
std::vector<RecordLayout const*> all_record_layouts();

// Called with the reason for each row a list query leaves out.
using SkippedRowHook = std::function<void(std::string_view reason)>;

// Compact JSON text; invalid UTF-8 from the database is replaced rather than refused.
JsonText to_json_text(nlohmann::json const& value);

// One record; "Query returned no rows" when there is none, and a row that cannot be read is the error.
template <class Binder>
Result<nlohmann::json> query_record(Database& db, RecordLayout const& layout, std::string_view clauses,
                                    Binder&& bind)
{
    return query_one(db, layout.select(clauses), std::forward<Binder>(bind),
                     [&layout](Statement& row) { return layout.read(row); });
}

// Every readable row as a JSON array. A row that cannot be read is left out and its reason handed to
// on_skipped; a failing step ends the list with the rows read so far (stepping on would restart it).
template <class Binder>
Result<nlohmann::json> query_records(Database& db, RecordLayout const& layout, std::string_view clauses,
                                     Binder&& bind, SkippedRowHook const& on_skipped = {})
{
    auto rows = TRY(query_list(
        db, layout.select(clauses), std::forward<Binder>(bind),
        [&layout](Statement& row) { return layout.read(row); },
        [&on_skipped](Error const& reason) {
            if (on_skipped)
                on_skipped(reason.message);
        }));
    nlohmann::json list = nlohmann::json::array();
    for (auto& record : rows)
        list.push_back(std::move(record));
    return list;
}

// As query_records, each readable row handed to on_row(Statement const&) -> Result<void>, which
// refuses a row it cannot take (append_row does); the same rows, the same skip rules.
template <class Binder, class OnRow>
Result<void> query_record_rows(Database& db, RecordLayout const& layout, std::string_view clauses,
                               Binder&& bind, OnRow&& on_row, SkippedRowHook const& on_skipped = {})
{
    return query_each(db, layout.select(clauses), std::forward<Binder>(bind), std::forward<OnRow>(on_row),
                      [&on_skipped](Error const& reason) {
                          if (on_skipped)
                              on_skipped(reason.message);
                      });
}

// As query_records, with each readable row as values: the same rows, the same skip rules.
template <class Binder>
Result<std::vector<RecordValues>> query_record_values(Database& db, RecordLayout const& layout,
                                                      std::string_view clauses, Binder&& bind,
                                                      SkippedRowHook const& on_skipped = {})
{
    return query_list(
        db, layout.select(clauses), std::forward<Binder>(bind),
        [&layout](Statement& row) { return layout.read_values(row); },
        [&on_skipped](Error const& reason) {
            if (on_skipped)
                on_skipped(reason.message);
        });
}

} // namespace orvanta
