/*
 * Runs the engagement commands against a real unlocked database and checks the JSON or error each
 * one answers. A single test carries one client and three engagements through creation, listing,
 * update and status change, so later steps rely on the ids and timestamps left by earlier ones.
 * The fixture's clock is moved by hand between steps, which makes the list order and the timestamp
 * comparisons repeatable.
 */
#include "commands/clients/clients.hpp"
#include "commands/engagements/engagements.hpp"
#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvanta;
using nlohmann::json;
using namespace orvanta::testing;

namespace {

class Engagements : public ::testing::Test {
protected:
    // Has to stay above state: members are initialised in declaration order, and the reference is
    // taken from this object.
    UnlockedDatabase fixture;
    AppState& state = fixture.state();

    std::string client(std::string name) { return ok(create_client(state, {.name = std::move(name)})); }
};

} // namespace

TEST_F(Engagements, StatusNotesAndUpdates)
{
    auto const acme = client("Acme");
    EXPECT_EQ(parse(get_engagements(state, {.client_id = acme})), json::array());
    std::vector<std::string> ids;
    for (char const* name : {"first", "second", "third"}) {
        ids.push_back(
            ok(create_engagement(state, {.client_id = acme, .name = name, .engagement_type = "web"})));
        // Gives each row its own createdAt, so that newest first is a definite order; with equal
        // times the expected list would rest on a tie.
        fixture.clock().advance(std::chrono::milliseconds(1));
    }
    auto const list = parse(get_engagements(state, {.client_id = acme}));
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"third", "second", "first"}));
    auto const& third = list[0];
    EXPECT_EQ(keys_of(third),
              (std::vector<std::string>{"clientId", "constraints", "consultantName", "createdAt", "endDate",
                                        "engagementType", "id", "isDeleted", "methodology", "name", "notes",
                                        "referenceNumber", "reviewerName", "scopeDescription", "startDate",
                                        "status", "updatedAt"}));
    EXPECT_EQ(third["status"], "active");
    EXPECT_EQ(third["createdAt"], third["updatedAt"]);
    // The refusal for an unknown client comes from the database constraint, and its text is passed
    // on unchanged.
    EXPECT_EQ(create_engagement(state, {.client_id = "nobody", .name = "x"}).error().message,
              "FOREIGN KEY constraint failed");

    ASSERT_TRUE(save_engagement_notes(state, {.engagement_id = ids[2], .notes = ""}).ok());
    fixture.clock().advance(std::chrono::milliseconds(2));
    auto const updated = parse(update_engagement(state, {.id = ids[2], .name = "renamed"}));
    // The row was created with type "web" and the update left the type out, so an omitted type is
    // cleared, while notes and status keep their stored values.
    EXPECT_TRUE(updated["engagementType"].is_null());
    EXPECT_EQ(updated["notes"], "");
    EXPECT_EQ(updated["status"], "active");
    EXPECT_EQ(updated["createdAt"], third["createdAt"]);
    EXPECT_NE(updated["updatedAt"], third["updatedAt"]);
    EXPECT_EQ(update_engagement(state, {.id = "nobody", .name = "x"}).error().message,
              "Query returned no rows");

    // Status names are matched with case: "Active" is refused although "active" is the status a
    // new row gets.
    auto const invalid = update_engagement_status(state, {.engagement_id = ids[2], .status = "Active"});
    EXPECT_EQ(invalid.error().message, "Invalid status: Active");
    EXPECT_EQ(
        parse(update_engagement_status(state, {.engagement_id = ids[2], .status = "archived"}))["status"],
        "archived");
    EXPECT_EQ(
        update_engagement_status(state, {.engagement_id = "nobody", .status = "active"}).error().message,
        "Query returned no rows");
}
