/*
 * Runs the report template commands, the executive summary commands and the preview slot against
 * an unlocked test database. Templates and summaries are stored as rows, so those tests compare a
 * command's answer with what SQL reads back. The preview is a single document held in the
 * application state behind a lock, and its tests cover replacement and a writer that fails while
 * holding that lock. Expected timestamps are exact because the commands read the fixture's fixed
 * clock.
 */
#include "commands/reports/report_templates.hpp"
#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

class ReportTemplates : public ::testing::Test, public UnlockedDatabase {
protected:
    nlohmann::json templates() { return parse(get_report_templates(state())); }

    // Type and config are the same on each call, so templates saved here differ only in name,
    // description and generated id.
    nlohmann::json save(std::string const& name, std::string const& description = "")
    {
        return parse(
            save_report_template(state(), {name, description, "executive", R"({"sections":["cover"]})"}));
    }
};

TEST_F(ReportTemplates, BuiltInsComeFirstThenCustomTemplatesEachByName)
{
    auto const seeded = templates();
    // Ten seeded templates fill indexes 0 to 9, so custom ones start at index 10; the description
    // test relies on this.
    ASSERT_EQ(seeded.size(), 10u);
    std::vector<std::string> builtin_names = names_of(seeded);
    EXPECT_TRUE(std::is_sorted(builtin_names.begin(), builtin_names.end())) << seeded.dump();

    auto const saved = save("zeta");
    save("Zeta");
    save("AAA first by name, still after the built-ins");
    save("zeta"); // names are not unique

    auto const listed = templates();
    std::vector<std::string> expected = builtin_names;
    // Capital letters sort before small ones.
    expected.insert(expected.end(), {"AAA first by name, still after the built-ins", "Zeta", "zeta", "zeta"});
    EXPECT_EQ(names_of(listed), expected);

    // The id is generated, so it is taken from the answer itself; the other members are fixed. The
    // config comes back as the text that was sent, not as parsed JSON.
    EXPECT_EQ(saved, (nlohmann::json{{"config", R"({"sections":["cover"]})"},
                                     {"createdAt", "2025-03-01T08:15:02.418230+00:00"},
                                     {"description", ""},
                                     {"id", saved["id"]},
                                     {"isBuiltin", false},
                                     {"name", "zeta"},
                                     {"templateType", "executive"},
                                     {"updatedAt", "2025-03-01T08:15:02.418230+00:00"}}));
    EXPECT_TRUE(listed[0]["isBuiltin"].get<bool>());
    // This compares whole objects, so a member that differed between the save answer and the list
    // would make the search fail.
    EXPECT_NE(std::find(listed.begin(), listed.end(), saved), listed.end())
        << "the list answers the saved record as it was answered";
}

TEST_F(ReportTemplates, ADescriptionIsTextOrNull)
{
    save("empty", "");
    // The save helper takes a string and cannot express null, so this row goes straight into the
    // table.
    insert(TestRow("report_template", {{"id", "no-description"},
                                       {"name", "none"},
                                       {"description", nullptr},
                                       {"template_type", "executive"},
                                       {"config", "{}"}}));
    auto const listed = templates();
    // After the ten built-ins, "empty" sorts before "none", which puts them at 10 and 11.
    EXPECT_EQ(listed[10]["name"], "empty");
    EXPECT_EQ(listed[10]["description"], "");
    EXPECT_EQ(listed[11]["name"], "none");
    EXPECT_TRUE(listed[11]["description"].is_null());
}

TEST_F(ReportTemplates, OnlyCustomTemplatesAreDeleted)
{
    auto const builtin = templates()[0]["id"].get<std::string>();
    auto const custom = save("custom")["id"].get<std::string>();

    EXPECT_EQ(error_text(delete_report_template(state(), {builtin})), "Cannot delete built-in templates");
    // The refusal must also leave the row in place, which the error text alone would not show.
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_template WHERE id = ?1", builtin), 1);

    ASSERT_TRUE(delete_report_template(state(), {custom}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_template WHERE id = ?1", custom), 0);
    // The row is looked up before it is deleted, so a second delete is an error and not a silent
    // success.
    EXPECT_EQ(error_text(delete_report_template(state(), {custom})), "Query returned no rows");
}

TEST_F(ReportTemplates, ExecutiveSummariesComeBackByteForByte)
{
    // A scan belongs to an engagement and that to a client, so the rows go in parent first.
    insert(client_row("c"));
    insert(engagement_row("e", "c"));
    insert(scan_row("s", "e"));

    EXPECT_EQ(ok(get_executive_summary(state(), {"s"})), "") << "never written: NULL reads as the empty text";
    EXPECT_EQ(error_text(get_executive_summary(state(), {"unknown"})), "Query returned no rows");

    // The empty text comes last so that it has to overwrite a summary that is already there.
    for (std::string const summary : {"  Leading and trailing  \n", "Ünïcode — \"quoted\"", ""}) {
        SCOPED_TRACE(summary);
        ASSERT_TRUE(save_executive_summary(state(), {"s", summary}).ok());
        EXPECT_EQ(ok(get_executive_summary(state(), {"s"})), summary);
        EXPECT_EQ(text("SELECT executive_summary FROM scan WHERE id = 's'"), summary) << "stored, never NULL";
    }
    EXPECT_EQ(text("SELECT updated_at FROM scan WHERE id = 's'"), "2025-03-01T08:15:02.418230+00:00");

    // Saving for an unknown scan succeeds, unlike reading one, but it only updates: the single
    // seeded scan is still the only row.
    ASSERT_TRUE(save_executive_summary(state(), {"unknown", "text"}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan"), 1);
}

TEST_F(ReportTemplates, ThePreviewSlotKeepsTheLastDocument)
{
    EXPECT_EQ(ok(get_report_preview_html(state())), "");
    // Each document replaces the one before, and the final empty one clears the slot.
    for (std::string const html : {"<html>first</html>", "<html>second</html>", ""}) {
        SCOPED_TRACE(html);
        ASSERT_TRUE(open_report_preview(state(), {html}).ok());
        EXPECT_EQ(ok(get_report_preview_html(state())), html);
    }
}

TEST_F(ReportTemplates, APoisonedPreviewSlotAnswersTheLockError)
{
    ASSERT_TRUE(open_report_preview(state(), {"<html>kept</html>"}).ok());
    try {
        // The guard needs a name so that it still holds the lock at the throw. Its destruction
        // while the exception unwinds is what poisons the lock.
        auto slot = state().report_preview_html.write();
        throw std::runtime_error("a writer failed");
    } catch (std::runtime_error const&) {
    }
    auto const text = "Lock error: poisoned lock: another task failed inside";
    // Both writing and reading answer the error from now on, although the slot held a good
    // document before the failure.
    EXPECT_EQ(error_text(open_report_preview(state(), {"<html>new</html>"})), text);
    EXPECT_EQ(error_text(get_report_preview_html(state())), text);
}

} // namespace
