#pragma once

// JSON records read straight from a row: each column maps to one camelCase key, read strictly by its
// declared kind, so a row that holds something else "cannot be read" and list commands leave it out.
// Keys come out in byte order (nlohmann::json keeps objects in a std::map).

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "db/database.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>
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

struct RecordColumn {
    char const* key; // nullptr: the column is selected but not written
    ColumnKind kind;
};

using RecordLayout = std::vector<RecordColumn>;

// Reads the current row, column i with layout[i].
Result<nlohmann::json> read_record(Statement const& row, RecordLayout const& layout);

// Compact JSON text; invalid UTF-8 from the database is replaced rather than refused.
JsonText to_json_text(nlohmann::json const& value);

// One record read back by a query; "Query returned no rows" when there is none.
template <class Binder>
Result<nlohmann::json> query_record(Database& db, std::string_view sql, Binder&& bind,
                                    RecordLayout const& layout)
{
    return query_one(db, sql, std::forward<Binder>(bind),
                     [&layout](Statement& row) { return read_record(row, layout); });
}

// Every readable row as a JSON array; unreadable rows are left out, a failing step ends the list.
template <class Binder>
Result<nlohmann::json> query_records(Database& db, std::string_view sql, Binder&& bind,
                                     RecordLayout const& layout)
{
    auto rows = TRY(query_list(db, sql, std::forward<Binder>(bind),
                               [&layout](Statement& row) { return read_record(row, layout); }));
    nlohmann::json list = nlohmann::json::array();
    for (auto& record : rows)
        list.push_back(std::move(record));
    return list;
}

} // namespace orvanta
