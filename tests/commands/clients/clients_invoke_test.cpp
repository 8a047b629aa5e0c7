// Clients and engagements as the page drives them: through the real dispatcher on an unlocked vault.

#include "support/invoke_session.hpp"

#include <gtest/gtest.h>

using namespace orvanta::testing;
using nlohmann::json;

TEST(ClientsThroughTheDispatcher, ManageTheTreeAndDeleteItWhole)
{
    TempDir home;
    // Answers come back in request order, so setup[1] and setup[3] hold the new ids of Bob and
    // Carol. The vault in home outlives the batch; the later ones unlock it with the same password
    // and use those ids.
    auto const setup =
        invoke_lines(home, {
                               invoke_request("create_bootstrap", {{"masterPassword", "pw"}}),
                               invoke_request("create_client", {{"name", "Bob"}}),
                               invoke_request("create_client", {{"name", "alice"}}),
                               invoke_request("create_client", {{"name", "Carol"}, {"notes", "n"}}),
                           });
    ASSERT_TRUE(setup[1].contains("ok")) << setup[1].dump();
    auto const bob = setup[1]["ok"].get<std::string>();
    auto const carol = setup[3]["ok"].get<std::string>();

    auto const answers = invoke_lines(
        home, {
                  invoke_request("unlock_with_password", {{"masterPassword", "pw"}}),
                  invoke_request("get_clients"),
                  invoke_request("update_client", {{"id", carol}, {"name", "Carol"}}),
                  invoke_request("update_client", {{"id", "no-such-client"}, {"name", "x"}}),
                  invoke_request("create_client_contact", {{"clientId", "no-such-client"}, {"name", "x"}}),
                  invoke_request("create_engagement", {{"clientId", bob}, {"name", "Q1"}}),
                  invoke_request("create_client_contact", {{"clientId", bob}, {"name", "Ann"}}),
              });
    EXPECT_EQ(answers[0], json({{"ok", nullptr}}));
    auto const list = parsed_ok(answers[1]);
    ASSERT_EQ(list.size(), 3u);
    // Names sort by byte, which puts capitals before small letters: B, C, then a.
    EXPECT_EQ(list[0]["name"], "Bob");
    EXPECT_EQ(list[1]["name"], "Carol");
    EXPECT_EQ(list[2]["name"], "alice");
    // Carol was created with the note "n"; an update that carries no notes clears them.
    EXPECT_TRUE(parsed_ok(answers[2])["notes"].is_null());
    // An update of an unknown client finds no row, while a contact for one gets as far as the
    // insert and is stopped by the foreign key.
    EXPECT_EQ(answers[3], json({{"err", "Query returned no rows"}}));
    EXPECT_EQ(answers[4], json({{"err", "FOREIGN KEY constraint failed"}}));
    auto const engagement = answers[5]["ok"].get<std::string>();

    auto const after = invoke_lines(
        home,
        {
            invoke_request("unlock_with_password", {{"masterPassword", "pw"}}),
            invoke_request("update_engagement_status", {{"engagementId", engagement}, {"status", "Active"}}),
            invoke_request("delete_client", {{"id", bob}}),
            invoke_request("get_engagements", {{"clientId", bob}}),
            invoke_request("get_client_contacts", {{"clientId", bob}}),
            invoke_request("get_clients"),
        });
    // The refused status does not end the batch: the delete that follows it still succeeds.
    EXPECT_EQ(after[1], json({{"err", "Invalid status: Active"}}));
    EXPECT_EQ(after[2], json({{"ok", nullptr}}));
    // Q1 and Ann went with Bob, and asking for the lists of a deleted client gives empty arrays,
    // not an error. Three clients less Bob leave two.
    EXPECT_EQ(parsed_ok(after[3]), json::array());
    EXPECT_EQ(parsed_ok(after[4]), json::array());
    EXPECT_EQ(parsed_ok(after[5]).size(), 2u);
}
