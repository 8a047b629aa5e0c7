// The library as the page drives it: through the real dispatcher on an unlocked vault, where the
// argument keys and kinds are the wire format.

#include "support/invoke_session.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace orvanta::testing;
using nlohmann::json;

// Uses two sessions on one home directory: the first creates the vault and an entry, the second
// unlocks it with the same password and works on that entry, so the entry must have reached the
// disk.
TEST(LibraryThroughTheDispatcher, RoundTripWithTheWireKeys)
{
    // Has to outlive both sessions, since the second opens what the first left there.
    TempDir home;
    auto const created = invoke_lines(
        home, {
                  invoke_request("create_bootstrap", {{"masterPassword", "pw"}}),
                  invoke_request("create_library_finding", {{"title", "Weak TLS"}, {"severity", "3"}}),
                  invoke_request("create_library_finding", {{"title", "Weak TLS"},
                                                            {"severity", 3},
                                                            {"category", nullptr},
                                                            {"refs", "CVE-1"},
                                                            {"triagePriority", "High"}}),
              });
    // The severity was sent as the text "3". The dispatcher does not convert it, and the next
    // request shows that the number 3 is taken.
    ASSERT_TRUE(created[1].contains("err")) << created[1].dump();
    EXPECT_EQ(created[1]["err"].get<std::string>().rfind("invalid args `severity` for command "
                                                         "`create_library_finding`",
                                                         0),
              0u)
        << created[1].dump();
    // The request calls the field "refs", but the answer calls it "references".
    auto const entry = parsed_ok(created[2]);
    EXPECT_EQ(entry["references"], "CVE-1");
    EXPECT_TRUE(entry["category"].is_null());
    auto const id = entry["id"].get<std::string>();

    auto const answers = invoke_lines(
        home,
        {
            invoke_request("unlock_with_password", {{"masterPassword", "pw"}}),
            invoke_request("update_library_finding",
                           {{"id", id}, {"title", "Weak TLS"}, {"severity", 2}, {"category", "Network"}}),
            invoke_request("get_library_findings", {{"search", "tls"}, {"category", "Network"}}),
            invoke_request("get_library_categories"),
            invoke_request("delete_library_finding", {{"id", id}}),
            invoke_request("get_library_finding", {{"id", id}}),
            invoke_request("get_library_findings"),
        });
    // Commands without a result answer with null under "ok".
    EXPECT_EQ(answers[1], json({{"ok", nullptr}}));
    auto const listed = parsed_ok(answers[2]);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["severity"], 2);
    // The update did not send these two fields, and that clears them.
    EXPECT_TRUE(listed[0]["references"].is_null());
    EXPECT_TRUE(listed[0]["triagePriority"].is_null());
    EXPECT_EQ(listed[0]["createdAt"], entry["createdAt"]);
    EXPECT_EQ(parsed_ok(answers[3]), json{"Network"});
    EXPECT_EQ(answers[4], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[5], json({{"err", "Query returned no rows"}}));
    // The payload is JSON written as text, so an empty list arrives as the string "[]".
    EXPECT_EQ(answers[6], json({{"ok", "[]"}}));
}
