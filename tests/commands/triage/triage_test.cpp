/*
 * Exercises the triage commands against the fixture's database: saving one finding, saving many at
 * once, listing a scan's findings and reading a finding's history. Tests store rows directly, call
 * a command, then read back columns and history rows, so what was written is checked apart from
 * what was answered. The bulk save is measured against the single save, and the list against a
 * plainer query run over the same rows. Tests that loop over cases empty both tables before each
 * one, because the same ids are used again.
 */
#include "commands/support/json_records.hpp"
#include "commands/triage/triage.hpp"
#include "commands/triage/triage_history.hpp"
#include "commands/triage/triage_records.hpp"
#include "support/json_answers.hpp"
#include "support/triage_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using Text = std::optional<std::string>;

// Expected column lists are matched to these names by position, so a change of order here must be
// repeated in each list that is compared with them.
std::vector<std::string> const triage_columns{"triage_status", "triage_priority", "triage_notes",
                                              "risk_note",     "assignee_id",     "is_reviewed"};

class Triage : public TriageFixture {
protected:
    nlohmann::json triage_findings(std::string const& scan = test_scan_id)
    {
        return parse(get_triage_findings(state(), GetFindingsArgs{scan}));
    }

    nlohmann::json history(std::string const& finding)
    {
        return parse(get_triage_history(state(), SingleFindingArgs{finding}));
    }
};
} // namespace

TEST_F(Triage, SavesRecordOnlyTheFieldsThatChange)
{
    // Each history tuple holds the event type, the old value and the new value, with nullopt for a
    // value that is absent.
    struct Case {
        char const* name;
        std::vector<SqlColumn> stored;
        SaveFindingTriageArgs save;
        std::vector<HistoryTuple> history;
        std::vector<Text> columns; // triage_columns after the save
    };
    // A finding with five fields already set, used both for a save that repeats its status,
    // priority and assignee and for one that changes all three.
    std::vector<SqlColumn> const triaged{{"triage_status", "open"},
                                         {"triage_priority", "high"},
                                         {"triage_notes", "old notes"},
                                         {"risk_note", "old risk"},
                                         {"assignee_id", "contact-1"}};
    // An event is due when the stored and the saved value differ, and absent differs from empty.
    // An empty status is stored as none, so saving it over "open" records open to none, while
    // saving it over no status records nothing. An empty priority or assignee is stored as the
    // empty text, so over no priority it records none to "". Notes and risk notes are overwritten
    // without an event. The last column is "1" in each case: a save marks the finding reviewed
    // even when nothing else changes.
    std::vector<Case> const cases{
        {"the values it has",
         triaged,
         {"f", "open", "high", "new notes", "new risk", "contact-1"},
         {},
         {"open", "high", "new notes", "new risk", "contact-1", "1"}},
        {"notes and risk note only",
         {},
         {"f", "", std::nullopt, "notes", "risk", std::nullopt},
         {},
         {std::nullopt, std::nullopt, "notes", "risk", std::nullopt, "1"}},
        {"empty status on no status", {}, {"f", ""}, {}, {Text(), Text(), Text(), Text(), Text(), "1"}},
        {"empty status on open",
         {{"triage_status", "open"}},
         {"f", ""},
         {{"status_change", "open", std::nullopt}},
         {Text(), Text(), Text(), Text(), Text(), "1"}},
        {"empty status on a stored empty status",
         {{"triage_status", ""}},
         {"f", ""},
         {{"status_change", "", std::nullopt}},
         {Text(), Text(), Text(), Text(), Text(), "1"}},
        {"absent priority on high",
         {{"triage_priority", "high"}},
         {"f", ""},
         {{"priority_change", "high", std::nullopt}},
         {Text(), Text(), Text(), Text(), Text(), "1"}},
        {"empty priority on no priority",
         {},
         {"f", "", ""},
         {{"priority_change", std::nullopt, ""}},
         {Text(), "", Text(), Text(), Text(), "1"}},
        {"empty assignee on no assignee",
         {},
         {"f", "", std::nullopt, std::nullopt, std::nullopt, ""},
         {{"assignee_change", std::nullopt, ""}},
         {Text(), Text(), Text(), Text(), "", "1"}},
        {"status, priority and assignee at once",
         triaged,
         {"f", "send_email", "low", std::nullopt, std::nullopt, "contact-2"},
         {{"status_change", "open", "send_email"},
          {"priority_change", "high", "low"},
          {"assignee_change", "contact-1", "contact-2"}},
         {"send_email", "low", Text(), Text(), "contact-2", "1"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its finding under the id "f" again, and history left from the case before
        // would be counted as its own.
        exec("DELETE FROM triage_history; DELETE FROM finding;");
        add_finding("f", c.stored);

        EXPECT_TRUE(save_finding_triage(state(), c.save).ok());

        EXPECT_EQ(history_of("f"), c.history);
        EXPECT_EQ(columns_of("f", triage_columns), c.columns);
        // The database's own clock stamps the save, in its own form.
        auto const updated = columns_of("f", {"updated_at"})[0].value_or("");
        // The match covers the whole text, so a "T" between date and time, a fraction or a zone
        // suffix fails. A null time has become the empty text above and fails here too.
        EXPECT_TRUE(std::regex_match(updated, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << updated;
    }
}

TEST_F(Triage, ASaveThatChangesNoFindingLeavesNoHistory)
{
    expect_no_trace_when_no_finding_changes(
        {{"triage_status", "open"}}, triage_columns, [&](std::string const& id) {
            // The status differs from the stored "open" and the other values are set as well, so
            // this save would have events to record if it reached a finding.
            return save_finding_triage(state(), {id, "send_email", "high", "n", "r", "contact-1"});
        });
}

TEST_F(Triage, ListsTheScansFindingsByEffectiveSeverityThenTitle)
{
    // The rows go in out of the expected order, so table order cannot pass for sorting. A
    // consultant severity replaces the original one: "raised" counts as 4 instead of 0 and comes
    // first, "lowered" as 1 instead of 4 and comes last. Among equal severities a null title sorts
    // before "A" and "B". A dismissed finding stays in the list, while a deleted one and one from
    // another scan do not.
    add_finding("medium-b", {{"original_title", "B"}});
    add_finding("medium-untitled", {{"original_title", nullptr}, {"is_dismissed", 1}});
    add_finding("medium-a", {{"original_title", "A"}});
    add_finding("raised", {{"original_severity", 0}, {"consultant_severity", 4}});
    add_finding("lowered", {{"original_severity", 4}, {"consultant_severity", 1}});
    add_finding("deleted", {{"original_severity", 4}, {"is_deleted", 1}});
    insert(scan_row("scan-2", test_engagement_id));
    add_finding("elsewhere", {}, "scan-2");
    add_affected_hosts("medium-a", 3);

    auto const list = triage_findings();

    EXPECT_EQ(ids_in(list),
              (std::vector<std::string>{"raised", "medium-untitled", "medium-a", "medium-b", "lowered"}));
    // A parsed nlohmann::json object keeps its keys sorted, so this checks which keys exist, not
    // their order in the answer's text.
    EXPECT_EQ(
        keys_of(list[0]),
        (std::vector<std::string>{"affectedHostCount", "assigneeId", "consultantSeverity", "consultantTitle",
                                  "emailedAt", "emailedBy", "emailedTo", "id", "isDismissed", "isReviewed",
                                  "originalSeverity", "originalTitle", "pluginId", "riskNote", "scanId",
                                  "triageNotes", "triagePriority", "triageStatus"}));
    EXPECT_EQ(list[1]["isDismissed"], true);
    EXPECT_EQ(list[1]["originalTitle"], nullptr);
    EXPECT_EQ(list[2]["affectedHostCount"], 3);
    // A finding without linked hosts must still be listed, with a count of 0.
    EXPECT_EQ(list[3]["affectedHostCount"], 0);
    EXPECT_EQ(triage_findings("no-such-scan"), nlohmann::json::array());
}

// The list as the grouped join of the findings and their links answered it, written through a JSON tree:
// the answer must stay the same text, in the same order, ties included.
RecordLayout const grouped_triage_layout{
    "triage finding over the grouped join, for this test",
    "FROM finding f LEFT JOIN finding_host fh ON fh.finding_id = f.id",
    triage_finding_fields,
    {},
};

TEST_F(Triage, TheListIsTheTextOfTheGroupedJoin)
{
    // Ids made in an order of their own, so that the table's order, the order of the ids and the order
    // of the titles all differ; equal severities and titles among them.
    std::vector<std::string> const titles{"Same", "Same", "Alpha", "Same", "Zulu", "Same", "Alpha"};
    // 8 and 21 share no factor, so the 21 steps give 21 different ids: i = 0, 1, 2, 3 make f-10,
    // f-18, f-26, f-13. All numbers have two digits, so sorting the ids as text sorts them as
    // numbers.
    for (std::size_t i = 0; i < 21; ++i) {
        auto const id = "f-" + std::to_string((i * 8) % 21 + 10);
        // The differing cycles mix null titles, repeated titles and equal severities. For example
        // i = 1 (f-18) has severity 1 raised to 2 and i = 8 (f-11) has severity 2, both titled
        // "Same": a full tie in which the later row has the smaller id.
        std::vector<SqlColumn> fields{
            {"original_title", i % 5 == 0 ? SqlValue(nullptr) : SqlValue(titles[i % titles.size()])},
            {"original_severity", static_cast<int>(i % 3)}};
        if (i % 4 == 1)
            fields.push_back({"consultant_severity", 2});
        add_finding(id, fields);
        // Host counts run from 0 to 3, so findings with no link and with several links both occur.
        add_affected_hosts(id, i % 4);
    }
    // These texts test the JSON writer. The title needs escapes for quotes, a backslash and
    // control characters; the notes hold byte sequences that are not valid UTF-8; the risk note
    // holds valid multi-byte characters. Both ways of writing the list must treat them alike, down
    // to the byte.
    add_finding("awkward", {{"consultant_title", "say \"hi\" \\ tab\tline\n\x01"},
                            {"triage_notes", "caf\xe9 \xed\xa0\x80 \xf0\x9f\x94"},
                            {"risk_note", "\xe2\x80\xa8\xc3\xa9\xf0\x9f\x94\x92"},
                            {"triage_status", ""},
                            {"assignee_id", "contact-1"},
                            {"is_reviewed", 1},
                            {"is_dismissed", 1}});
    // The other rows hold a number in this column. A row with text here is left out of the answer
    // instead of failing it, which the count of 22 below shows.
    add_finding("unreadable", {{"is_reviewed", "yes"}});
    add_finding("deleted", {{"is_deleted", 1}});
    insert(scan_row("scan-2", test_engagement_id));
    add_finding("elsewhere", {}, "scan-2");

    // The filter and the order are spelled out here instead of taken from the command, so this
    // stays an independent statement of what the list must hold.
    auto const grouped = with_db([](Database& db) {
        return to_json_text(unwrap(query_records(db, grouped_triage_layout,
                                                 "WHERE f.scan_id = ?1 AND f.is_deleted = 0 GROUP BY f.id "
                                                 "ORDER BY COALESCE(f.consultant_severity, "
                                                 "f.original_severity) DESC, f.original_title ASC",
                                                 params(std::string(test_scan_id)))))
            .text;
    });

    auto const answer = ok(get_triage_findings(state(), GetFindingsArgs{test_scan_id})).text;

    // Comparing raw text also covers key order, escapes and the order of tied rows, which a
    // comparison of parsed JSON would partly hide.
    EXPECT_EQ(answer, grouped);
    // Equal texts could both be short of rows, so the size is checked too: 21 generated findings
    // plus "awkward", without the unreadable, the deleted and the other scan's.
    EXPECT_EQ(nlohmann::json::parse(answer).size(), 22u);
    EXPECT_EQ(ok(get_triage_findings(state(), GetFindingsArgs{"no-such-scan"})).text, "[]");
}

// A bulk apply must leave every finding exactly as the page's one save per finding left it: the
// chosen fields, and the finding's own values for the rest, as the page sends them from its rows.
TEST_F(Triage, ABulkSaveWritesWhatOneSavePerFindingWrites)
{
    struct Stored {
        char const* name;
        std::vector<SqlColumn> columns;
    };
    // The stored states cover absent values, full values, empty texts as distinct from absent
    // ones, and a finding that is already reviewed.
    std::vector<Stored> const findings{
        {"untouched", {}},
        {"triaged",
         {{"triage_status", "open"},
          {"triage_priority", "high"},
          {"triage_notes", "notes"},
          {"risk_note", "risk"},
          {"assignee_id", "contact-1"}}},
        {"empty texts", {{"triage_status", ""}, {"triage_priority", ""}, {"assignee_id", ""}}},
        {"reviewed and sent", {{"triage_status", "send_email"}, {"is_reviewed", 1}}},
    };
    // In a choice nullopt means the field was not chosen and keeps its stored value, while the
    // empty text is a choice to clear it.
    struct Choices {
        char const* name;
        Text status;
        Text priority;
        Text assignee;
    };
    std::vector<Choices> const choices{
        {"a status alone", "investigating", std::nullopt, std::nullopt},
        {"untriaged, not set and unassigned", "", "", ""},
        {"a priority and an assignee", std::nullopt, "low", "contact-2"},
        {"the values the triaged finding has", "open", "high", "contact-1"},
        {"nothing chosen", std::nullopt, std::nullopt, std::nullopt},
    };
    std::vector<std::string> const compared{"triage_status", "triage_priority", "triage_notes",
                                            "risk_note",     "assignee_id",     "is_reviewed"};
    // The page's save of one row: the chosen fields, the row's own for the rest, the status as text.
    auto const page_save = [&](std::string const& id, Choices const& choice) {
        auto const own =
            columns_of(id, {"triage_status", "triage_priority", "triage_notes", "risk_note", "assignee_id"});
        // Three outcomes: a chosen "low" stays "low", a chosen empty text becomes none, and no
        // choice passes the stored value on unchanged. A stored empty priority therefore survives
        // when nothing is chosen, but turns into none when the empty choice is made.
        auto const cleared = [](Text const& chosen, Text const& stored) {
            return chosen ? (chosen->empty() ? Text() : chosen) : stored;
        };
        // A single save overwrites notes and risk note with what it is given, so the row's own
        // must be sent along or they would be erased.
        return SaveFindingTriageArgs{id,
                                     choice.status.value_or(own[0].value_or("")),
                                     cleared(choice.priority, own[1]),
                                     own[2],
                                     own[3],
                                     cleared(choice.assignee, own[4])};
    };
    for (auto const& choice : choices) {
        SCOPED_TRACE(choice.name);
        exec("DELETE FROM triage_history; DELETE FROM finding;");
        std::vector<std::string> bulk_ids;
        // Each stored state is added twice, so the bulk save and the single saves start from equal
        // rows and neither sees the other's changes.
        for (std::size_t i = 0; i < findings.size(); ++i) {
            add_finding("bulk-" + std::to_string(i), findings[i].columns);
            add_finding("one-" + std::to_string(i), findings[i].columns);
            bulk_ids.push_back("bulk-" + std::to_string(i));
        }
        // An unknown id among real ones must neither fail the bulk save nor leave a history row,
        // as checked at the end of the pass.
        bulk_ids.push_back("no-such-finding");

        ASSERT_TRUE(
            bulk_save_finding_triage(state(), {bulk_ids, choice.status, choice.priority, choice.assignee})
                .ok());
        for (std::size_t i = 0; i < findings.size(); ++i)
            ASSERT_TRUE(save_finding_triage(state(), page_save("one-" + std::to_string(i), choice)).ok());

        for (std::size_t i = 0; i < findings.size(); ++i) {
            SCOPED_TRACE(findings[i].name);
            auto const bulk = "bulk-" + std::to_string(i);
            auto const one = "one-" + std::to_string(i);
            EXPECT_EQ(history_of(bulk), history_of(one));
            EXPECT_EQ(columns_of(bulk, compared), columns_of(one, compared));
            // The update time must move for each choice, even when nothing was chosen.
            EXPECT_NE(columns_of(bulk, {"updated_at"}), std::vector<Text>{untouched_time});
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM triage_history WHERE finding_id = 'no-such-finding'"), 0);
    }
    // Spelled out for the last choices: a stored empty status goes (the page sends it as the empty
    // text, which is stored as none), the empty priority and assignee stay.
    EXPECT_EQ(history_of("bulk-2"), (std::vector<HistoryTuple>{{"status_change", "", std::nullopt}}));
    // These rows remain from the last pass of the loop, and bulk-2 is the finding stored with
    // three empty texts.
    EXPECT_EQ(columns_of("bulk-2", {"triage_status", "triage_priority", "assignee_id"}),
              (std::vector<Text>{Text(), "", ""}));
}

TEST_F(Triage, ABulkSaveThatChangesNoFindingLeavesNoHistory)
{
    expect_no_trace_when_no_finding_changes(
        {{"triage_status", "open"}}, triage_columns, [&](std::string const& id) {
            return bulk_save_finding_triage(state(), {{id}, "send_email", "high", "contact-1"});
        });
}

TEST_F(Triage, ABulkSaveStoresAllOrNothing)
{
    add_finding("f", {{"triage_status", "open"}});
    add_finding("g");
    auto const before = columns_of("f", triage_columns);
    // ABORT undoes only the statement that raised it. Anything written for "f" by an earlier
    // statement would stay unless the command rolls back its whole transaction.
    exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON finding WHEN OLD.id = 'g' BEGIN "
         "SELECT RAISE(ABORT, 'boom'); END;");

    auto const outcome =
        bulk_save_finding_triage(state(), {{"f", "g"}, "resolved", std::nullopt, std::nullopt});

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "boom");
    EXPECT_EQ(history_rows(), 0);
    EXPECT_EQ(columns_of("f", triage_columns), before);
    // A transaction left open would take in the statements that follow, so a failed save must also
    // have ended it.
    EXPECT_FALSE(in_transaction());
    exec("DROP TRIGGER refuse;");
    // With the trigger gone, an empty list of ids is a success that writes nothing.
    EXPECT_TRUE(bulk_save_finding_triage(state(), {{}, "resolved", std::nullopt, std::nullopt}).ok());
    EXPECT_EQ(history_rows(), 0);
}

TEST_F(Triage, HistoryAnswersTheTenNewestEventsNewestFirst)
{
    add_finding("f");
    add_finding("other");
    for (int i = 0; i < 11; ++i) {
        // The seconds are padded to two digits because the times are ordered as text: "9" would
        // sort after "10", "09" sorts before it.
        auto const time = "2025-01-01 00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        insert(triage_history_row("event-" + std::to_string(i), "f").set({{"changed_at", time}}));
    }
    // This event is newer than all the others, so it would come first if the history were not
    // limited to the finding asked for.
    insert(triage_history_row("elsewhere", "other").set({{"changed_at", "2030-01-01 00:00:00"}}));

    auto const events = history("f");

    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0]["id"], "event-10");
    // Eleven events were stored and ten are answered, so the oldest, event-0, is the one that
    // drops out.
    EXPECT_EQ(events[9]["id"], "event-1");
    EXPECT_EQ(keys_of(events[0]), (std::vector<std::string>{"changedAt", "eventType", "findingId", "id",
                                                            "newValue", "oldValue"}));
    EXPECT_EQ(events[0]["changedAt"], "2025-01-01 00:00:10");
    EXPECT_EQ(events[0]["oldValue"], nullptr);
    EXPECT_EQ(history("no-such-finding"), nlohmann::json::array());
}

TEST_F(Triage, ASavedChangeComesBackInTheHistory)
{
    add_finding("f", {{"triage_status", "open"}});

    // The empty status clears "open" and "low" replaces no priority, so this one save makes two
    // events.
    ASSERT_TRUE(save_finding_triage(state(), {"f", "", "low"}).ok());

    auto const events = history("f");
    ASSERT_EQ(events.size(), 2u);
    std::vector<std::string> types{events[0]["eventType"], events[1]["eventType"]};
    // Both events come from the same save, so the test does not depend on which is listed first.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"priority_change", "status_change"}));
    for (auto const& event : events) {
        EXPECT_EQ(event["findingId"], "f");
        // The id must be a lower-case random UUID: the third group starts with the version digit
        // 4, the fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(
            event["id"].get<std::string>(),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    }
}
