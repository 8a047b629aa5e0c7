// The vault through the real dispatcher, one process per step, all on one data folder: what the page sees
// across restarts of the program.

#include "support/invoke_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace orvanta::testing;
using nlohmann::json;

namespace {

// Answers are compared with this only as a prefix, since the text after the colon is the
// underlying error's own.
std::string const decryption_failure = "Decryption failed — wrong password or corrupted data: ";

std::string request(std::string const& command, json args = json::object())
{
    return invoke_request(command, std::move(args));
}

// Requests in one call share a process, so an unlock lasts for the requests after it but not into
// the next call. Only what is stored under home carries over.
std::vector<json> run(TempDir const& home, std::vector<std::string> const& requests)
{
    return invoke_lines(home, requests);
}

// A command that returns nothing answers with a null under "ok", so ok(nullptr) still means
// success.
json ok(json value)
{
    return json{{"ok", std::move(value)}};
}

// The key is tested first because reading a missing key from a const json is undefined behaviour.
bool failed_with_prefix(json const& answer, std::string const& prefix)
{
    return answer.contains("err") && answer["err"].get<std::string>().starts_with(prefix);
}

} // namespace

TEST(VaultAcrossProcesses, CreateUnlockChangeAndRevealOnOneDataFolder)
{
    TempDir home;
    auto const data = home / "orvanta-report";
    auto const file = data / "orvanta.bootstrap";

    // First run: set up, and the database is open at once.
    auto first = run(home, {request("check_bootstrap_exists"),
                            request("create_bootstrap", {{"masterPassword", "Tr0ub4dor&3"}}),
                            request("get_settings"), request("check_bootstrap_exists")});
    EXPECT_EQ(first[0], ok(false));
    ASSERT_TRUE(first[1].contains("ok")) << first[1];
    // The code is shown at set-up and kept here, because the later steps unlock with it and
    // compare it with what the vault gives back.
    std::string const code = first[1]["ok"].get<std::string>();
    EXPECT_TRUE(std::regex_match(code, std::regex("ORVA(-[A-Z0-9]{4}){5}")));
    EXPECT_TRUE(first[2].contains("ok")) << first[2];
    EXPECT_EQ(first[3], ok(true));
    std::string const created = read_text_file(file);
    // Neither the backup code nor the password may stand in the file as plain text.
    EXPECT_EQ(created.find(code), std::string::npos);
    EXPECT_EQ(created.find("Tr0ub4dor&3"), std::string::npos);

    // A later run starts locked; only the exact password opens it.
    auto second =
        run(home,
            {request("get_settings"), request("unlock_with_password", {{"masterPassword", "wrong"}}),
             request("unlock_with_password", {{"masterPassword", "tr0ub4dor&3"}}),
             request("unlock_with_password", {{"masterPassword", "Tr0ub4dor&3"}}), request("get_settings")});
    // The same request fails before the unlock and succeeds after it, so the two failed attempts
    // in between did not block the right password.
    EXPECT_TRUE(second[0].contains("err")) << second[0];
    EXPECT_TRUE(failed_with_prefix(second[1], decryption_failure)) << second[1];
    EXPECT_TRUE(failed_with_prefix(second[2], decryption_failure)) << second[2];
    EXPECT_EQ(second[3], ok(nullptr));
    EXPECT_TRUE(second[4].contains("ok")) << second[4];

    // The fixed ORVA part has letters, so the lowered code differs even if the generated groups
    // were all digits. It must be refused: the code is matched with its case.
    std::string lower = code;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto third =
        run(home, {request("unlock_with_backup_code", {{"backupCode", lower}}),
                   request("unlock_with_backup_code", {{"backupCode", code}}), request("get_settings")});
    EXPECT_TRUE(failed_with_prefix(third[0], decryption_failure)) << third[0];
    EXPECT_EQ(third[1], ok(nullptr));
    EXPECT_TRUE(third[2].contains("ok")) << third[2];

    // The password change works with the database still locked.
    auto fourth = run(home, {request("change_master_password",
                                     {{"currentPassword", "Tr0ub4dor&3"}, {"newPassword", "correct horse"}}),
                             request("unlock_with_password", {{"masterPassword", "Tr0ub4dor&3"}}),
                             request("unlock_with_password", {{"masterPassword", "correct horse"}}),
                             request("get_backup_code", {{"password", "correct horse"}})});
    EXPECT_EQ(fourth[0], ok(nullptr));
    EXPECT_TRUE(failed_with_prefix(fourth[1], decryption_failure)) << fourth[1];
    EXPECT_EQ(fourth[2], ok(nullptr));
    // The new password reveals the same code as at set-up: changing the password does not issue a
    // new one.
    EXPECT_EQ(fourth[3], ok(code));

    auto fifth =
        run(home, {request("unlock_with_backup_code", {{"backupCode", code}}), request("get_settings")});
    EXPECT_EQ(fifth[0], ok(nullptr));
    EXPECT_TRUE(fifth[1].contains("ok")) << fifth[1];

    // A second set-up is refused and the file stays byte for byte as it was.
    std::string const before = read_text_file(file);
    auto sixth = run(home, {request("check_bootstrap_exists"),
                            request("create_bootstrap", {{"masterPassword", "another"}}),
                            request("unlock_with_password", {{"masterPassword", "correct horse"}})});
    EXPECT_EQ(sixth[0], ok(true));
    EXPECT_TRUE(failed_with_prefix(sixth[1], "A bootstrap file already exists")) << sixth[1];
    EXPECT_EQ(sixth[2], ok(nullptr));
    EXPECT_EQ(read_text_file(file), before);

    // No secret reaches the logs.
    std::string logs;
    // The logs of all the runs above are searched together, since any step could have written a
    // secret.
    for (auto const& entry : std::filesystem::directory_iterator(data / "logs"))
        logs += read_text_file(entry.path());
    // The code is searched for without its leading "ORVA-", so a log line holding only the
    // generated part is found too.
    for (std::string const& secret :
         std::vector<std::string>{"Tr0ub4dor&3", "correct horse", code.substr(5)}) {
        // The trace gives the length, 11, 13 or 24, which tells the secrets apart without printing
        // them in the test output.
        SCOPED_TRACE(secret.size());
        EXPECT_EQ(logs.find(secret), std::string::npos);
    }
    // Finding the warning of a failed unlock proves that the logs were really written and read;
    // empty logs would pass the search above.
    EXPECT_NE(
        logs.find("WARN orvanta_report_lib::commands::auth: Unlock failed command=\"unlock_with_password\""),
        std::string::npos);
}

TEST(VaultAcrossProcesses, CommandsNameTheirMissingKeys)
{
    TempDir home;
    // Each request lacks one key it needs. Some carry a key that belongs to another command, which
    // must not be accepted in its place.
    auto answers = run(home, {request("create_bootstrap"), request("unlock_with_password"),
                              request("unlock_with_backup_code", {{"masterPassword", "x"}}),
                              request("change_master_password", {{"currentPassword", "x"}}),
                              request("get_backup_code", {{"masterPassword", "x"}})});
    // These stand in the order of the requests above, since each answer is matched to its key by
    // index.
    char const* const keys[] = {"masterPassword", "masterPassword", "backupCode", "newPassword", "password"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // The closing backtick is part of the prefix, so the name must match in full and not
        // merely begin alike.
        EXPECT_TRUE(failed_with_prefix(answers[i], std::string("invalid args `") + keys[i] + "`"))
            << answers[i];
    }
    // A set-up refused for its arguments must leave no file behind, or the next start would take
    // the vault as already created.
    EXPECT_FALSE(std::filesystem::exists(home / "orvanta-report" / "orvanta.bootstrap"));
}
