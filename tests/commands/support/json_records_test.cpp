#include "bridge/dispatcher.hpp"
#include "commands/support/json_records.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The row with every column it leaves unset given a value of the column's declared type, the way the
// program's own writes fill them.
TestRow filled(UnlockedDatabase& db, TestRow row)
{
    struct Column {
        std::string name;
        std::string type;
    };
    auto const columns = db.with_db([&](Database& connection) {
        return unwrap(query_list(connection, "SELECT name, type FROM pragma_table_info(?1) ORDER BY cid",
                                 params(row.table()), [](Statement& s) -> Result<Column> {
                                     return Column{TRY(s.text(0)), TRY(s.text(1))};
                                 }));
    });
    for (auto const& column : columns) {
        if (row.has(column.name))
            continue;
        if (column.type == "INTEGER")
            row.set(column.name, 1);
        else if (column.type == "REAL")
            row.set(column.name, 7.5);
        else
            row.set(column.name, "text of " + column.name);
    }
    return row;
}

// In every table a layout reads: one row with only the required columns and one with all of them.
void insert_rows_for_every_layout(UnlockedDatabase& db)
{
    for (bool const full : {false, true}) {
        std::string const p = full ? "full-" : "bare-";
        auto const add = [&](TestRow row) { db.insert(full ? filled(db, std::move(row)) : std::move(row)); };
        add(client_row(p + "client"));
        add(contact_row(p + "contact", p + "client"));
        add(engagement_row(p + "engagement", p + "client"));
        add(scan_row(p + "scan", p + "engagement"));
        add(host_row(p + "host", p + "scan"));
        // The comparison reads only findings with a plugin id; its query leaves the others out.
        add(finding_row(p + "finding", p + "scan").set("plugin_id", p + "plugin"));
        add(finding_host_row(p + "link", p + "finding", p + "host"));
        add(triage_history_row(p + "event", p + "finding"));
        add(TestRow("settings", {{"key", p + "setting"}, {"value", "on"}}));
        add(TestRow("finding_library", {{"id", p + "library"}, {"title", "Library entry"}}));
        add(report_history_row(p + "report"));
    }
}

} // namespace

// A field naming a column the schema lacks fails to prepare; one whose kind does not fit what the schema
// holds makes every row unreadable, and a list query would answer an empty list without an error. Every
// layout is run here, through the registry, so a new one is checked without being named.
TEST(RecordLayouts, EveryLayoutReadsEveryRowOfTheRealSchema)
{
    // The command table names every command body, so every file that defines a layout is linked in.
    ASSERT_NE(find_command("get_clients"), nullptr);
    UnlockedDatabase db;
    insert_rows_for_every_layout(db);

    auto const layouts = all_record_layouts();
    ASSERT_FALSE(layouts.empty());
    std::set<std::string_view> names;
    for (auto const* layout : layouts) {
        SCOPED_TRACE(std::string(layout->name()));
        EXPECT_TRUE(names.insert(layout->name()).second) << "two layouts share a name";
        std::set<std::string> keys;
        for (auto const& field : layout->fields())
            EXPECT_TRUE(keys.insert(field.key).second) << "key " << field.key << " is written twice";

        std::vector<std::string> skipped;
        auto const records = db.with_db([&](Database& connection) {
            return query_records(connection, *layout, {}, no_params(),
                                 [&](std::string_view reason) { skipped.emplace_back(reason); });
        });
        ASSERT_TRUE(records.ok()) << records.error().message << "\n" << layout->select();
        EXPECT_EQ(skipped, std::vector<std::string>{});
        EXPECT_FALSE(records->empty()) << "no row to read: " << layout->select();
        for (auto const& record : *records)
            EXPECT_EQ(record.size(), layout->fields().size());
    }
}

TEST(RecordLayouts, ASkippedRowIsReportedWithItsReasonAndTheOthersAreRead)
{
    UnlockedDatabase db;
    db.insert(client_row("client"));
    db.insert(engagement_row("engagement", "client"));
    db.insert(scan_row("scan", "engagement"));
    db.insert(finding_row("a", "scan").set({{"cvss_score", 9.8}, {"plugin_name", "A"}}));
    db.insert(finding_row("b", "scan").set("cvss_score", "not a number"));
    db.insert(finding_row("c", "scan"));
    RecordLayout const layout{
        "findings for this test",
        "FROM finding",
        {
            {"id", "id", ColumnKind::Text},
            {"score", "cvss_score AS score", ColumnKind::OptionalReal},
            {"pluginName", "plugin_name", ColumnKind::OptionalText},
        },
    };
    EXPECT_EQ(layout.select("WHERE id > ?1"),
              "SELECT id, cvss_score AS score, plugin_name FROM finding WHERE id > ?1");
    auto const registered = all_record_layouts();
    EXPECT_NE(std::find(registered.begin(), registered.end(), &layout), registered.end());

    std::vector<std::string> skipped;
    auto const records = db.with_db([&](Database& connection) {
        return query_records(connection, layout, "ORDER BY id", no_params(),
                             [&](std::string_view reason) { skipped.emplace_back(reason); });
    });
    ASSERT_TRUE(records.ok()) << records.error().message;
    EXPECT_EQ(records->dump(),
              R"([{"id":"a","pluginName":"A","score":9.8},{"id":"c","pluginName":null,"score":null}])");
    EXPECT_EQ(skipped, std::vector<std::string>{"Invalid column type Text at index: 1, name: score"});

    // Without a hook the same row is left out quietly.
    auto const quiet = db.with_db(
        [&](Database& connection) { return query_records(connection, layout, "ORDER BY id", no_params()); });
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet->size(), 2u);
}

// The rows written straight into text must come out exactly as the tree writes them, or a report
// answer would change with the way it is built.
TEST(RecordLayouts, RowsWrittenWithoutATreeMatchTheTreesText)
{
    UnlockedDatabase db;
    db.insert(client_row("client"));
    db.insert(engagement_row("engagement", "client"));
    db.insert(scan_row("scan", "engagement"));
    struct Case {
        char const* id;
        SqlValue text;
        SqlValue number; // read back as an integer where it is one
        SqlValue score;
    };
    std::vector<Case> const cases = {
        {"a-quotes", "say \"hi\" \\ back", "0", 7.0},
        {"b-controls", std::string("tab\tnew\nline\x01\x1f\x7f", 15), "-42", 0.1},
        {"c-separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "9223372036854775807", 1e300},
        {"d-invalid", "caf\xe9 \xed\xa0\x80 \xf0\x9f\x94", "-9223372036854775808", -2.5},
        {"e-nulls", nullptr, nullptr, nullptr},
        {"f-unicode", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x92", "12", 10.0},
    };
    for (auto const& c : cases)
        db.insert(finding_row(c.id, "scan")
                      .set({{"plugin_name", c.text},
                            {"plugin_id", c.number},
                            {"cvss_score", c.score},
                            {"is_reviewed", 1}}));
    RecordLayout const layout{
        "awkward values for this test",
        "FROM finding f",
        {
            {"id", "f.id", ColumnKind::Text},
            {"text", "f.plugin_name", ColumnKind::OptionalText},
            {"number", "CAST(f.plugin_id AS INTEGER)", ColumnKind::OptionalInteger},
            {"score", "f.cvss_score", ColumnKind::OptionalReal},
            {"flag", "f.is_reviewed", ColumnKind::Flag},
            {"Upper", "f.scan_id", ColumnKind::Text},
            {"text", "f.original_title", ColumnKind::OptionalText}, // a repeated key: the last one wins
        },
    };
    RecordProjection const without_number{layout, {"number", "no such key"}};

    db.with_db([&](Database& connection) {
        auto const tree = unwrap(query_records(connection, layout, "ORDER BY f.id", no_params()));
        ASSERT_EQ(tree.size(), cases.size());
        std::vector<std::string> rows;
        std::vector<std::string> projected;
        unwrap(query_record_rows(connection, layout, "ORDER BY f.id", no_params(),
                                 [&](Statement const& row) -> Result<void> {
                                     TRY(layout.append_row(row, rows.emplace_back()));
                                     return without_number.append_row(row, projected.emplace_back());
                                 }));
        auto const values = unwrap(query_record_values(connection, layout, "ORDER BY f.id", no_params()));
        ASSERT_EQ(rows.size(), cases.size());
        ASSERT_EQ(values.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].id);
            EXPECT_EQ(rows[i], to_json_text(tree[i]).text);
            std::string from_values;
            layout.append_json(values[i], from_values);
            EXPECT_EQ(from_values, to_json_text(tree[i]).text);
            EXPECT_EQ(layout.to_json(values[i]), tree[i]);
            auto erased = tree[i];
            erased.erase("number");
            EXPECT_EQ(projected[i], to_json_text(erased).text);
        }
    });
}

TEST(RecordLayouts, ARowWrittenWithoutATreeIsSkippedAsTheTreeSkipsIt)
{
    UnlockedDatabase db;
    db.insert(client_row("client"));
    db.insert(engagement_row("engagement", "client"));
    db.insert(scan_row("scan", "engagement"));
    db.insert(finding_row("a", "scan").set("cvss_score", 9.8));
    db.insert(finding_row("b", "scan").set("cvss_score", "not a number"));
    db.insert(finding_row("c", "scan"));
    RecordLayout const layout{
        "findings written for this test",
        "FROM finding",
        {
            {"score", "cvss_score AS score", ColumnKind::OptionalReal},
            {"id", "id", ColumnKind::Text},
        },
    };
    // The unreadable field is left out of the text, yet its row is still skipped.
    RecordProjection const id_only{layout, {"score"}};
    for (bool projected : {false, true}) {
        SCOPED_TRACE(projected ? "projection" : "layout");
        std::string list = "[";
        std::vector<std::string> skipped;
        db.with_db([&](Database& connection) {
            unwrap(query_record_rows(
                connection, layout, "ORDER BY id", no_params(),
                [&](Statement const& row) {
                    return projected ? id_only.append_row(row, list) : layout.append_row(row, list);
                },
                [&](std::string_view reason) { skipped.emplace_back(reason); }));
        });
        EXPECT_EQ(list, projected ? R"([{"id":"a"}{"id":"c"})"
                                  : R"([{"id":"a","score":9.8}{"id":"c","score":null})");
        EXPECT_EQ(skipped, std::vector<std::string>{"Invalid column type Text at index: 0, name: score"});
    }
}
