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
