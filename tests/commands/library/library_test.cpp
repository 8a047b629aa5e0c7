/*
 * Checks the library of reusable findings: searching and editing its entries, saving a finding of
 * a scan as an entry, and adding an entry to a scan as a custom finding. The tests call the
 * commands with state() and parse their answers, then query the tables for what the answers do not
 * show, such as update times, row counts and the finding count stored with the scan. Times are
 * compared exactly, because the tests and the commands read the same clock, which a test moves
 * forward by hand.
 */
#include "commands/clients/clients.hpp"
#include "commands/library/library.hpp"
#include "core/timestamp.hpp"
#include "support/findings_fixture.hpp"
#include "support/json_answers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

// scan-1 starts with a stored finding count of 3 although it has no findings. That tells a count
// raised by one, which gives 4, from a count taken anew from the rows, which would give 1.
class Library : public VaultFixture {
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        insert(scan_row("scan-1", test_engagement_id).set("finding_count", 3));
    }

    // Description, recommendation and triage priority stay unset, so entries made here have NULL
    // in them. Tests that need those fields build the arguments themselves.
    json create(std::string const& title, std::int64_t severity = 2,
                std::optional<std::string> const& category = {}, std::optional<std::string> const& refs = {})
    {
        CreateLibraryFindingArgs args;
        args.title = title;
        args.severity = severity;
        args.category = category;
        args.refs = refs;
        return parse(create_library_finding(state(), args));
    }

    // Keeps the order of the answer, so comparing the titles also checks the sorting.
    std::vector<std::string> titles(std::optional<std::string> search, std::optional<std::string> category)
    {
        std::vector<std::string> found;
        for (auto const& entry : parse(get_library_findings(
                 state(), GetLibraryFindingsArgs{std::move(search), std::move(category)})))
            found.push_back(entry["title"]);
        return found;
    }

    json entry(std::string const& id)
    {
        return parse(get_library_finding(state(), LibraryFindingIdArgs{id}));
    }

    std::int64_t entries() { return count("SELECT COUNT(*) FROM finding_library"); }
    std::int64_t findings() { return count("SELECT COUNT(*) FROM finding"); }

    // Returns the Result unopened, because several tests expect the command to refuse.
    Result<JsonText> add_to_scan(std::string const& entry_id, std::string const& scan = "scan-1")
    {
        return add_library_finding_to_scan(state(), AddLibraryFindingToScanArgs{entry_id, scan});
    }

    // Columns of one finding as one text, NULL as "∅".
    std::string finding_columns(std::string const& id, std::string const& expressions)
    {
        // The expressions go into the statement as they stand, so they may hold commas and
        // function calls. The caller has to join them and to wrap what can be NULL in coalesce,
        // since one NULL operand makes a || chain NULL.
        return text("SELECT " + expressions + " FROM finding WHERE id = ?1", id).value_or("(no row)");
    }

    // Gives the current time in the form the commands store, so stamps can be compared for
    // equality until a test advances the clock.
    std::string now() { return command_timestamp_now(clock()); }
};

TEST_F(Library, SearchAndCategoryFilterFoldOnlyAsciiAndKeepWildcards)
{
    // The titles are chosen for the cases below: the same words in two letter cases, an accented
    // letter, a quote, and one title without a space.
    create("SQL Injection", 3, "Web");
    create("blind sql injection", 3, "web");
    create("Port 50 open");
    create("abc header");
    create("étude de cas");
    create("O'Brien flaw");
    create("NoSpace");

    struct Case {
        std::optional<std::string> search;
        std::optional<std::string> category;
        std::vector<std::string> expected;
    };
    // In byte order: capitals come before small letters, and the accented letter, whose bytes lie
    // above ASCII, comes last.
    std::vector<std::string> const everything{"NoSpace",       "O'Brien flaw", "Port 50 open",
                                              "SQL Injection", "abc header",   "blind sql injection",
                                              "étude de cas"};
    // An empty search or category filters nothing, just like a missing one. It does not ask for
    // entries whose category is empty.
    Case const cases[] = {
        {std::nullopt, std::nullopt, everything},
        {"", "", everything},
        {"sql", std::nullopt, {"SQL Injection", "blind sql injection"}},
        {"INJECTION", "", {"SQL Injection", "blind sql injection"}},
        // Only A to Z fold: the accented capital is another character, the ASCII letters after it fold.
        {"Étude", std::nullopt, {}},
        {"éTUDE", std::nullopt, {"étude de cas"}},
        // "%" and "_" are wildcards, so "50%" is "contains 50" and "a_c" matches "abc".
        {"50%", std::nullopt, {"Port 50 open"}},
        {"a_c", std::nullopt, {"abc header"}},
        {"%", std::nullopt, everything},
        {" ",
         std::nullopt,
         {"O'Brien flaw", "Port 50 open", "SQL Injection", "abc header", "blind sql injection",
          "étude de cas"}},
        // A quote is only a character of the search text.
        {"o'brien", std::nullopt, {"O'Brien flaw"}},
        {"') OR 1=1 --", std::nullopt, {}},
        // The category is exact, case included, and must hold together with the search.
        {std::nullopt, "Web", {"SQL Injection"}},
        {"blind", "Web", {}},
        {"injection", "web", {"blind sql injection"}},
        {std::nullopt, "WEB", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.search.value_or("(no search)") + " / " + c.category.value_or("(no category)"));
        EXPECT_EQ(titles(c.search, c.category), c.expected);
    }
}

TEST_F(Library, ListsTitlesInByteOrderAndLeavesOutRowsThatCannotBeRead)
{
    create("apache");
    create("Zebra");
    create("Apache");
    // Inserted past the command, which takes the severity as an integer. SQLite keeps the word as
    // text, so the row exists but its severity cannot be read.
    insert(TestRow("finding_library", {{"id", "bad"}, {"title", "Broken"}, {"severity", "high"}}));

    // 'Z' comes before 'a' in ASCII, so "Zebra" stands between the two spellings of the other
    // title. The broken row is left out without an error.
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (std::vector<std::string>{"Apache", "Zebra", "apache"}));
    // The single-entry read skips nothing: the unreadable column is its error.
    EXPECT_EQ(error_text(get_library_finding(state(), LibraryFindingIdArgs{"bad"})),
              "Invalid column type Text at index: 2, name: severity");
}

TEST_F(Library, CategoriesAreDistinctExactAndNeverNull)
{
    struct Case {
        char const* name;
        // Literals, not bound texts, so that a case can also store NULL or a blob.
        std::vector<char const*> stored; // SQL literals
        json expected;
    };
    // In the mixed case "Web" is stored twice and listed once, "web" counts as a different
    // category, NULL is dropped, and the empty text is a category like the others and sorts first.
    Case const cases[] = {
        {"none", {}, json::array()},
        {"only NULL", {"NULL", "NULL"}, json::array()},
        {"mixed", {"'Web'", "'web'", "'Web'", "NULL", "''", "'Network'"}, json{"", "Network", "Web", "web"}},
        // A category that is not text cannot be read and is left out.
        {"a blob", {"X'576562'", "'Web'"}, json{"Web"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the table to itself, and the counter starts again, so the ids e1, e2 and
        // so on are used anew.
        exec("DELETE FROM finding_library");
        int n = 0;
        for (auto const* category : c.stored)
            exec("INSERT INTO finding_library (id, title, category) VALUES ('e" + std::to_string(++n) +
                 "', 'T', " + category + ")");
        EXPECT_EQ(parse(get_library_categories(state())), c.expected);
    }
}

// An empty title and severities outside 0 to 4, here 7 and -3, are all accepted. The library does
// not apply the limits that the finding table has, so a refusal comes only when such an entry is
// added to a scan.
TEST_F(Library, CreateStoresWhatIsGivenAndAnswersTheEntryReadBack)
{
    auto const bare = create("", 7);
    EXPECT_EQ(keys_of(bare),
              (std::vector<std::string>{"category", "createdAt", "description", "id", "recommendation",
                                        "references", "severity", "title", "triagePriority"}));
    EXPECT_EQ(bare["title"], "");
    EXPECT_EQ(bare["severity"], 7);
    for (auto const* key : {"category", "description", "recommendation", "references", "triagePriority"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(bare[key].is_null());
    }
    EXPECT_EQ(bare["createdAt"], now());
    auto const id = bare["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // The answer has no update time, so both stamps are read from the table. A new entry has the
    // same time in both.
    EXPECT_EQ(text("SELECT created_at || '|' || updated_at FROM finding_library WHERE id = ?1", id),
              now() + "|" + now());

    // The fields follow in the order title, severity, category, description, recommendation,
    // references, triage priority.
    CreateLibraryFindingArgs full{"XSS", -3, "Web", "Described", "Escape output", "CWE-79", "High"};
    auto const entry = parse(create_library_finding(state(), full));
    EXPECT_EQ(entry["references"], "CWE-79");
    // REFERENCES is an SQL keyword, so the column name needs the quotes in the statement.
    EXPECT_EQ(
        text("SELECT \"references\" FROM finding_library WHERE id = ?1", entry["id"].get<std::string>()),
        "CWE-79");
    EXPECT_EQ(entry["severity"], -3);
    EXPECT_EQ(entry["triagePriority"], "High");
    // The local variable hides the helper of the same name, hence this->. Reading the entry again
    // must give just what the creation answered.
    EXPECT_EQ(entry, this->entry(entry["id"]));
    EXPECT_NE(entry["id"], bare["id"]);
}

TEST_F(Library, UpdateReplacesEveryFieldAndKeepsTheCreationTime)
{
    auto const created = parse(create_library_finding(
        state(), CreateLibraryFindingArgs{"Old", 1, "Web", "Described", "Fix it", "CVE-1", "Low"}));
    auto const id = created["id"].get<std::string>();
    // Without this step the creation and update times would be equal, and the checks at the end
    // could not tell which of them the update wrote.
    clock().advance(std::chrono::seconds(90));

    // The inner braces fill the fields shared with creation, and the id follows them. Description,
    // references and triage priority are left empty, which clears the values they had.
    ASSERT_TRUE(update_library_finding(
                    state(), UpdateLibraryFindingArgs{{"New", 4, "Network", {}, "Patch", {}, {}}, id})
                    .ok());
    auto const updated = entry(id);
    EXPECT_EQ(updated["title"], "New");
    EXPECT_EQ(updated["severity"], 4);
    EXPECT_EQ(updated["category"], "Network");
    EXPECT_EQ(updated["recommendation"], "Patch");
    EXPECT_TRUE(updated["description"].is_null());
    EXPECT_TRUE(updated["references"].is_null());
    EXPECT_TRUE(updated["triagePriority"].is_null());
    // The creation time stays 90 seconds behind now(), while the update time checked below has
    // moved on.
    EXPECT_EQ(updated["createdAt"], created["createdAt"]);
    EXPECT_EQ(text("SELECT updated_at FROM finding_library WHERE id = ?1", id), now());
}

// Updating or deleting an id that does not exist succeeds without effect, while reading one is an
// error.
TEST_F(Library, UnknownIdsChangeNothing)
{
    auto const kept = create("Kept", 2, "Web", "CVE-2");
    EXPECT_TRUE(update_library_finding(
                    state(), UpdateLibraryFindingArgs{{"X", 0, {}, {}, {}, {}, {}}, "no-such-entry"})
                    .ok());
    EXPECT_TRUE(delete_library_finding(state(), LibraryFindingIdArgs{"no-such-entry"}).ok());
    // Compares the whole answer with the one from the creation, so a stray write to one of its
    // fields shows.
    EXPECT_EQ(entry(kept["id"]), kept);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(error_text(get_library_finding(state(), LibraryFindingIdArgs{"no-such-entry"})),
              "Query returned no rows");

    ASSERT_TRUE(delete_library_finding(state(), LibraryFindingIdArgs{kept["id"]}).ok());
    EXPECT_EQ(entries(), 0);
}

// The title is taken from the consultant's title, then the original one, then the plugin name, and
// last a fixed text. For severity, description and solution the consultant's value comes before
// the original. What is left without a value stays null.
TEST_F(Library, SavingAFindingTakesItsEffectiveTexts)
{
    struct Case {
        char const* name;
        std::vector<SqlColumn> finding;
        // An array with the five values in this order, compared as a whole.
        json expected; // title, severity, description, recommendation, references
    };
    Case const cases[] = {
        {"overrides win",
         {{"consultant_title", "Mine"},
          {"original_title", "Theirs"},
          {"consultant_severity", 4},
          {"original_severity", 2},
          {"consultant_description", "My text"},
          {"original_description", "Their text"},
          {"consultant_solution", "My fix"},
          {"original_solution", "Their fix"},
          {"cve_references", "CVE-2024-1"}},
         {"Mine", 4, "My text", "My fix", "CVE-2024-1"}},
        {"originals without overrides",
         {{"original_title", "Theirs"},
          {"original_severity", 1},
          {"original_description", "Their text"},
          {"original_solution", "Their fix"}},
         {"Theirs", 1, "Their text", "Their fix", nullptr}},
        {"plugin name without titles", {{"plugin_name", "Plugin"}}, {"Plugin", 0, nullptr, nullptr, nullptr}},
        {"no name at all", {}, {"Untitled Finding", 0, nullptr, nullptr, nullptr}},
        {"empty overrides are values",
         {{"consultant_title", ""},
          {"original_title", "Theirs"},
          {"consultant_description", ""},
          {"original_description", "Their text"},
          {"consultant_solution", ""},
          {"original_solution", "Their fix"}},
         {"", 0, "", "", nullptr}},
        {"dismissed, with a triage priority",
         {{"original_title", "Gone"}, {"is_dismissed", 1}, {"triage_priority", "High"}},
         {"Gone", 0, nullptr, nullptr, nullptr}},
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases stay in the same scan, so each needs a finding id of its own: f1, f2 and so
        // on.
        auto const id = "f" + std::to_string(++n);
        insert(finding_row(id, "scan-1").set(c.finding));
        auto const saved = parse(save_finding_to_library(state(), SaveFindingToLibraryArgs{id}));
        // The extra parentheses are needed because the preprocessor splits macro arguments at
        // commas inside braces.
        EXPECT_EQ((json{saved["title"], saved["severity"], saved["description"], saved["recommendation"],
                        saved["references"]}),
                  c.expected);
        // Category and triage priority are not taken from the finding. The last case sets the
        // priority to "High" and still expects null.
        EXPECT_TRUE(saved["category"].is_null());
        EXPECT_TRUE(saved["triagePriority"].is_null());
        EXPECT_EQ(saved["createdAt"], now());
        EXPECT_EQ(saved, entry(saved["id"]));
    }
}

// Saving does not look for an entry made before from the same finding, so equal titles can stand
// side by side under different ids.
TEST_F(Library, SavingTwiceMakesTwoEntriesAndAnUnknownFindingNone)
{
    insert(finding_row("f1", "scan-1").set("original_title", "Twice"));
    auto const first = parse(save_finding_to_library(state(), SaveFindingToLibraryArgs{"f1"}));
    auto const second = parse(save_finding_to_library(state(), SaveFindingToLibraryArgs{"f1"}));
    EXPECT_NE(first["id"], second["id"]);
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (std::vector<std::string>{"Twice", "Twice"}));

    EXPECT_EQ(error_text(save_finding_to_library(state(), SaveFindingToLibraryArgs{"no-such-finding"})),
              "Query returned no rows");
    // The failed call for the unknown finding added nothing to the two entries.
    EXPECT_EQ(entries(), 2);
}

TEST_F(Library, AddingAnEntryToAScanMakesACustomFinding)
{
    auto const entry_id = parse(create_library_finding(
        state(), CreateLibraryFindingArgs{"Weak TLS", 3, "Network", "Old ciphers", "Disable them", "CVE-9",
                                          "High"}))["id"]
                              .get<std::string>();
    // The scan has a host, so the check for no links below means that the finding is not tied to
    // the hosts of its scan.
    insert(host_row("h1", "scan-1"));

    auto const result = parse(add_to_scan(entry_id));
    // The new id cannot be known beforehand, so it is taken from the answer, and the other
    // expected values are built around it.
    auto const id = result["id"].get<std::string>();
    EXPECT_EQ(result, (json{{"id", id},
                            {"scanId", "scan-1"},
                            {"pluginId", "CUSTOM-" + id.substr(0, 8)},
                            {"pluginName", "Weak TLS"},
                            {"consultantTitle", "Weak TLS"},
                            {"originalSeverity", 3},
                            {"consultantSeverity", 3},
                            {"isReviewed", false},
                            {"isDismissed", false},
                            {"isCustom", true}}));
    // "CUSTOM-" has 7 characters and 8 come from the id. This check is needed as well, because
    // substr would shorten both sides alike if the id were too short.
    EXPECT_EQ(result["pluginId"].get<std::string>().size(), 15u);

    // The four flags at the end are joined without a separator: "1000" means custom, not reviewed,
    // not dismissed and not deleted. The one title fills two columns, and so does the one
    // severity.
    EXPECT_EQ(finding_columns(id,
                              "plugin_id || '|' || plugin_name || '|' || consultant_title || '|' || "
                              "consultant_description || '|' || consultant_solution || '|' || "
                              "original_severity || '|' || consultant_severity || '|' || triage_priority || "
                              "'|' || is_custom || is_reviewed || is_dismissed || is_deleted"),
              "CUSTOM-" + id.substr(0, 8) + "|Weak TLS|Weak TLS|Old ciphers|Disable them|3|3|High|1000");
    // coalesce gives the first value that is not NULL, so the mark appears only if all five
    // columns are NULL. The references of the entry, "CVE-9", are therefore not carried over to
    // the finding.
    EXPECT_EQ(finding_columns(id, "coalesce(original_title, original_description, original_solution, "
                                  "triage_status, cve_references, '∅')"),
              "∅");
    EXPECT_EQ(finding_columns(id, "created_at || '|' || updated_at"), now() + "|" + now());
    EXPECT_EQ(count("SELECT COUNT(*) FROM finding_host"), 0);
    // The stored count follows the finding added; the host count stays.
    EXPECT_EQ(count("SELECT finding_count FROM scan WHERE id = 'scan-1'"), 4);
    EXPECT_EQ(count("SELECT host_count FROM scan WHERE id = 'scan-1'"), 0);

    // Another copy of the same entry is another finding, counted too.
    auto const again = parse(add_to_scan(entry_id));
    EXPECT_NE(again["id"], result["id"]);
    // The plugin id is derived from the finding's id, so two copies of one entry do not share it.
    EXPECT_NE(again["pluginId"], result["pluginId"]);
    EXPECT_EQ(findings(), 2);
    EXPECT_EQ(count("SELECT finding_count FROM scan WHERE id = 'scan-1'"), 5);
}

// Inserting the finding and raising the count have to succeed or fail together, or the stored
// count would drift away from the rows.
TEST_F(Library, AFindingAddedToAScanIsNotKeptWhenItsCountCannotBeStored)
{
    auto const entry_id = create("Weak TLS", 3)["id"].get<std::string>();
    exec("CREATE TEMP TRIGGER refuse_count BEFORE UPDATE OF finding_count ON scan "
         "BEGIN SELECT RAISE(ABORT, 'count refused'); END;");
    // The trigger lets the insert pass and stops the count update. In SQLite, RAISE(ABORT) undoes
    // only the statement that failed and leaves the transaction open, so the command has to roll
    // back the finding itself.
    EXPECT_EQ(error_text(add_to_scan(entry_id)), "count refused");
    EXPECT_EQ(findings(), 0);
    EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
    EXPECT_EQ(count("SELECT finding_count FROM scan WHERE id = 'scan-1'"), 3);
}

// Fields that are NULL in the entry stay NULL in the finding and do not become empty texts.
// Severity 0 is a value and is stored as 0.
TEST_F(Library, AnEntryWithoutTextsGivesAFindingWithoutTexts)
{
    auto const entry_id = create("Bare", 0)["id"].get<std::string>();
    auto const id = parse(add_to_scan(entry_id))["id"].get<std::string>();
    EXPECT_EQ(finding_columns(id,
                              "coalesce(consultant_description, consultant_solution, triage_priority, '∅') "
                              "|| '|' || original_severity"),
              "∅|0");
}

TEST_F(Library, AddingToAScanRefusesWhatTheFindingCannotHoldAndWritesNothing)
{
    struct Case {
        char const* name;
        std::int64_t severity;
        std::string scan;
        std::string expected_error; // a prefix; empty when it must succeed
    };
    // The row still exists, so this case differs from the unknown scan, yet the same message is
    // expected.
    insert(scan_row("scan-deleted", test_engagement_id).set("is_deleted", 1));
    Case const cases[] = {
        {"severity 5", 5, "scan-1", "CHECK constraint failed"},
        {"severity -1", -1, "scan-1", "CHECK constraint failed"},
        // No row: the scan, its engagement or its client deleted.
        {"unknown scan", 2, "no-such-scan", scan_gone_text},
        // Its findings would never show: a deleted scan is as good as gone.
        {"deleted scan", 2, "scan-deleted", scan_gone_text},
        {"severity 0", 0, "scan-1", ""},
        {"severity 4", 4, "scan-1", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that succeed leave their findings in place, so each case compares with the count
        // taken just before it.
        auto const before = findings();
        // Creating the entry works even with severity 5 or -1. It is the step into the finding
        // table that is refused.
        auto const outcome = add_to_scan(create(c.name, c.severity)["id"], c.scan);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(outcome.ok()) << error_text(outcome);
            EXPECT_EQ(findings(), before + 1);
        } else {
            // A search from position 0 that must match there is a prefix check, so the rest of the
            // message may vary.
            EXPECT_EQ(error_text(outcome).rfind(c.expected_error, 0), 0u) << error_text(outcome);
            EXPECT_EQ(findings(), before);
        }
    }
    EXPECT_EQ(error_text(add_to_scan("no-such-entry")), "Query returned no rows");
    // The two are the findings from severity 0 and severity 4. With the starting count of 3 that
    // makes the 5 checked below.
    EXPECT_EQ(findings(), 2);
    // Only the two findings written are counted.
    EXPECT_EQ(count("SELECT finding_count FROM scan WHERE id = 'scan-1'"), 5);
}

// Deleting the client takes its scan out of reach, so the caller gets the same text as for an
// unknown scan, with no finding written and no transaction left open.
TEST_F(Library, AddingToAScanWhoseClientWasDeletedSaysSoAndWritesNothing)
{
    auto const entry_id = create("Weak TLS", 3)["id"].get<std::string>();
    ASSERT_TRUE(delete_client(state(), IdArgs{"client-1"}).ok());
    EXPECT_EQ(error_text(add_to_scan(entry_id)), scan_gone_text);
    EXPECT_EQ(findings(), 0);
    EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
}

} // namespace
