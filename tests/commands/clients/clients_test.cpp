/*
 * Calls the client, contact, logo and reference list commands directly on an unlocked test
 * database, without the dispatcher, and compares their JSON answers with expected values and later
 * reads. Updates replace the whole set of fields they carry, so a field left out becomes null,
 * while the logo has its own save and remove commands. The last part builds two equal trees of
 * rows and deletes one from the scan upwards, checking that a failed delete removes nothing and
 * that the other tree stays.
 */
#include "commands/clients/clients.hpp"
#include "commands/engagements/engagements.hpp"
#include "commands/scans/scans.hpp"
#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvanta;
using nlohmann::json;
using namespace orvanta::testing;

namespace {

class Clients : public ::testing::Test {
protected:
    UnlockedDatabase fixture;
    // Refers into fixture, so fixture must stay declared above it: members are initialised in
    // declaration order.
    AppState& state = fixture.state();

    std::string client(std::string name) { return ok(create_client(state, {.name = std::move(name)})); }
};

} // namespace

TEST_F(Clients, ListInByteOrderWithTheFullRecord)
{
    EXPECT_EQ(parse(get_clients(state)), json::array());
    auto const bob = client("Bob");
    client("alice");
    client("Carol");
    auto const list = parse(get_clients(state));
    // Byte order, not alphabetical: B is 66, C is 67 and a is 97, so alice comes last.
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"Bob", "Carol", "alice"}));

    auto const& record = list[0];
    // JSON objects keep their keys sorted, so this list is alphabetical and a field added to the
    // record must be added here in its place.
    EXPECT_EQ(keys_of(record),
              (std::vector<std::string>{"contactEmail", "contactName", "createdAt", "emailSubjectPrefix",
                                        "id", "industry", "isDeleted", "logo", "logoPath", "name", "notes",
                                        "shortName", "ticketSystemEmail", "updatedAt"}));
    EXPECT_EQ(record["id"], bob);
    EXPECT_EQ(bob.size(), 36u);
    EXPECT_EQ(record["createdAt"], record["updatedAt"]);
    EXPECT_EQ(record["isDeleted"], false);
    for (char const* key : {"contactEmail", "contactName", "emailSubjectPrefix", "industry", "logo",
                            "logoPath", "notes", "shortName", "ticketSystemEmail"})
        EXPECT_TRUE(record[key].is_null()) << key;

    // An empty string is stored as given and stays distinct from null, which means not set.
    ok(create_client(state, {.name = "Dan", .short_name = ""}));
    EXPECT_EQ(parse(get_clients(state))[2]["shortName"], ""); // Bob, Carol, Dan, alice
}

TEST_F(Clients, UpdateReplacesEveryFieldItCarriesAndKeepsTheLogo)
{
    auto const id = ok(create_client(state, {.name = "Acme",
                                             .short_name = "AC",
                                             .contact_name = "Ann",
                                             .contact_email = "ann@acme.test",
                                             .industry = "Retail",
                                             .notes = "n",
                                             .ticket_system_email = "tickets@acme.test"}));
    ok(save_client_logo(state, {.client_id = id, .logo_base64 = "iVBORw0KGgo="}));
    auto const before = parse(get_clients(state))[0];
    // Without this step both stamps could be equal and the greater-than check on updatedAt would
    // fail. The stamps are compared as text, which works as long as their format has a fixed
    // width.
    fixture.clock().advance(std::chrono::milliseconds(2));

    auto const updated = parse(update_client(state, {.id = id, .name = "Acme Ltd"}));
    EXPECT_EQ(updated, parse(get_clients(state))[0]);
    EXPECT_EQ(updated["name"], "Acme Ltd");
    for (char const* key : {"shortName", "contactName", "contactEmail", "industry", "notes",
                            "ticketSystemEmail", "emailSubjectPrefix"})
        EXPECT_TRUE(updated[key].is_null()) << key;
    EXPECT_EQ(updated["logo"], "iVBORw0KGgo=");
    EXPECT_EQ(updated["createdAt"], before["createdAt"]);
    EXPECT_GT(updated["updatedAt"].get<std::string>(), before["updatedAt"].get<std::string>());

    auto const missing = update_client(state, {.id = "no-such-id", .name = "x"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "Query returned no rows");
    EXPECT_EQ(fixture.count("SELECT count(*) FROM client"), 1);
}

TEST_F(Clients, LogoSizeIsCheckedInBytesBeforeAnythingIsWritten)
{
    auto const id = client("Acme");
    auto const before = parse(get_clients(state))[0];
    struct Case {
        char const* what;
        std::string logo;
        bool accepted;
    } const cases[] = {
        {"exactly the limit", std::string(max_client_logo_bytes, 'A'), true},
        {"one byte over", std::string(max_client_logo_bytes + 1, 'A'), false},
        {"fewer characters but more bytes",
         [] {
             // 1,048,577 characters of two bytes each make 2,097,154 bytes, so a check that
             // counted characters would let this through.
             std::string text;
             for (int i = 0; i < 1'048'577; ++i)
                 text += "\xC3\xA9"; // é
             return text;
         }(),
         false},
        {"not base64 at all", "<<not an image>>", true},
    };
    // The cases share one client and run in order: a refused logo is compared with what the last
    // accepted one left in the row. Only the size is checked, so the text that is not base64 is
    // stored as it stands.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const saved = save_client_logo(state, {.client_id = id, .logo_base64 = c.logo});
        if (c.accepted) {
            ASSERT_TRUE(saved.ok()) << saved.error().message;
            EXPECT_EQ(json::parse(saved.value().text)["logo"], c.logo);
        } else {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error().message, "Logo image is too large. Please use an image under 1.5 MB.");
            EXPECT_NE(parse(get_clients(state))[0]["logo"], c.logo);
        }
    }
    auto const removed = parse(remove_client_logo(state, {.client_id = id}));
    EXPECT_TRUE(removed["logo"].is_null());
    auto const removed_again = parse(remove_client_logo(state, {.client_id = id}));
    EXPECT_TRUE(removed_again["logo"].is_null());
    EXPECT_EQ(removed_again["createdAt"], before["createdAt"]);
    EXPECT_EQ(save_client_logo(state, {.client_id = "nobody", .logo_base64 = "x"}).error().message,
              "Query returned no rows");
    EXPECT_EQ(fixture.count("SELECT count(*) FROM client"), 1);
}

TEST_F(Clients, ContactsKeepTheirClientAndAnswerWhatIsStored)
{
    auto const acme = client("Acme");
    EXPECT_EQ(parse(get_client_contacts(state, {.client_id = acme})), json::array());
    auto const created = parse(create_client_contact(state, {.client_id = acme, .name = "Bob", .email = ""}));
    parse(create_client_contact(state, {.client_id = acme, .name = "alice"}));
    parse(create_client_contact(state, {.client_id = acme, .name = "Carol", .role = "CISO", .phone = "1"}));
    auto const list = parse(get_client_contacts(state, {.client_id = acme}));
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"Bob", "Carol", "alice"}));
    EXPECT_EQ(list[0], created);
    EXPECT_EQ(created["email"], "");
    EXPECT_TRUE(created["role"].is_null());
    EXPECT_EQ(keys_of(created), (std::vector<std::string>{"clientId", "createdAt", "email", "id", "name",
                                                          "phone", "role", "updatedAt"}));

    auto const carol = list[1]["id"].get<std::string>();
    fixture.clock().advance(std::chrono::milliseconds(2));
    // Role and phone were set at creation and are left out here, so they become null. The
    // arguments name no client, and the contact stays with the one it was created for.
    auto const updated = parse(update_client_contact(state, {.id = carol, .name = "Carol B"}));
    EXPECT_TRUE(updated["role"].is_null());
    EXPECT_TRUE(updated["phone"].is_null());
    EXPECT_EQ(updated["clientId"], acme);
    EXPECT_EQ(updated["createdAt"], list[1]["createdAt"]);
    EXPECT_NE(updated["updatedAt"], list[1]["updatedAt"]);

    EXPECT_EQ(update_client_contact(state, {.id = "nobody", .name = "x"}).error().message,
              "Query returned no rows");
    EXPECT_EQ(create_client_contact(state, {.client_id = "nobody", .name = "x"}).error().message,
              "FOREIGN KEY constraint failed");
    EXPECT_TRUE(delete_client_contact(state, {.id = carol}).ok());
    // Deleting twice succeeds, unlike an update of an unknown id. Three contacts less Carol leave
    // two.
    EXPECT_TRUE(delete_client_contact(state, {.id = carol}).ok());
    EXPECT_EQ(parse(get_client_contacts(state, {.client_id = acme})).size(), 2u);
}

TEST_F(Clients, ReferenceListsComeFromTheSeedInTheirOrder)
{
    auto const levels = parse(get_severity_levels(state));
    // The order runs from the highest rank, 5, down to 1, not by name.
    EXPECT_EQ(names_of(levels),
              (std::vector<std::string>{"Critical", "High", "Medium", "Low", "Informational"}));
    EXPECT_EQ(levels[0]["numericRank"], 5);
    EXPECT_EQ(levels[4]["numericRank"], 1);
    EXPECT_EQ(keys_of(levels[0]),
              (std::vector<std::string>{"colorHex", "id", "name", "numericRank", "shortName"}));

    auto const markings = parse(get_classification_markings(state));
    // The default marking leads although Client Confidential sorts before it; the others follow by
    // name.
    EXPECT_EQ(names_of(markings),
              (std::vector<std::string>{"Confidential", "Client Confidential", "Internal Only", "Restricted",
                                        "TLP:AMBER", "TLP:CLEAR", "TLP:GREEN", "TLP:RED"}));
    EXPECT_EQ(markings[0]["isDefault"], true);
    EXPECT_EQ(markings[1]["isDefault"], false);
}

namespace {

// Two clients, each with an engagement holding a scan with a host, a finding, a link, triage history and
// a contact, so a delete can be checked to take exactly one client's tree.
void add_tree(UnlockedDatabase& fixture, std::string const& c)
{
    // Parents go in before the rows that refer to them, as the foreign keys require. The tree is
    // one row in each of eight tables, and each id starts with c, which is how rows_of finds it.
    fixture.insert(client_row(c));
    fixture.insert(contact_row(c + "-contact", c));
    fixture.insert(engagement_row(c + "-e", c));
    fixture.insert(scan_row(c + "-s", c + "-e"));
    fixture.insert(host_row(c + "-h", c + "-s"));
    fixture.insert(finding_row(c + "-f", c + "-s"));
    fixture.insert(finding_host_row(c + "-fh", c + "-f", c + "-h"));
    fixture.insert(triage_history_row(c + "-t", c + "-f"));
}

// Counts the tree by id prefix, so one prefix must not begin another tree's ids: "a" would also
// count a client "ab".
std::int64_t rows_of(UnlockedDatabase& fixture, std::string const& prefix)
{
    std::int64_t total = 0;
    for (char const* table : {"client", "client_contact", "engagement", "scan", "host", "finding",
                              "finding_host", "triage_history"})
        total +=
            fixture.count(std::string("SELECT count(*) FROM ") + table + " WHERE id LIKE ?1", prefix + "%");
    return total;
}

} // namespace

TEST_F(Clients, CascadingDeletesTakeTheWholeTreeOrNothing)
{
    add_tree(fixture, "a");
    add_tree(fixture, "b");
    // The cases work on the same tree, from the inside out. Of its 8 rows the scan takes itself,
    // host, finding, link and history, leaving 3; the engagement leaves client and contact, 2; the
    // client leaves 0.
    struct Case {
        char const* what;
        std::function<Result<void>()> remove;
        char const* blocked_table;
        std::int64_t rows_left_of_a; // after a successful delete
    } const cases[] = {
        {"scan", [&] { return delete_scan(state, {.scan_id = "a-s"}); }, "scan", 3},
        {"engagement", [&] { return delete_engagement(state, {.id = "a-e"}); }, "engagement", 2},
        {"client", [&] { return delete_client(state, {.id = "a"}); }, "client", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const before = rows_of(fixture, "a");
        // A trigger makes the last delete fail: nothing at all may go.
        fixture.exec(std::string("CREATE TRIGGER block BEFORE DELETE ON ") + c.blocked_table +
                     " BEGIN SELECT RAISE(ABORT, 'blocked by test'); END;");
        auto const failed = c.remove();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message, "blocked by test");
        EXPECT_EQ(rows_of(fixture, "a"), before);
        // Has to go before the real delete, which it would block, and before the next case creates
        // a trigger of the same name.
        fixture.exec("DROP TRIGGER block;");

        ASSERT_TRUE(c.remove().ok());
        EXPECT_TRUE(c.remove().ok()); // a second time is no error
        EXPECT_EQ(rows_of(fixture, "a"), c.rows_left_of_a);
        EXPECT_EQ(rows_of(fixture, "b"), 8);
    }
    // Neither the failed deletes nor the successful ones may leave a transaction open on the
    // shared connection.
    auto db = state.db.lock();
    EXPECT_FALSE((**db).in_transaction());
}
