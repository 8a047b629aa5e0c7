/*
 * Runs the settings commands against a real database file: before an unlock, after it and across a
 * second unlock. The fixture keeps one temporary file and one random key, so every state a test
 * opens sees what earlier ones stored. Debug mode lives in two places, the process-wide logging
 * switch and the stored debugMode row, and several tests check each separately because the two can
 * differ. The last test sends commands as JSON lines to the separate program instead.
 */
#include "support/unlocked_database.hpp"
#include "logging/logging_test_support.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/settings/settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <stdexcept>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Gives success a text of its own, so one string comparison covers both outcomes and a failing
// check prints the actual error.
template <class T>
std::string error_of(Result<T> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

// The debug switch and the collected log lines belong to the whole process, hence the global log
// fixture. The tests count on debug mode being off when they start.
class SettingsTest : public testing_support::GlobalLogFixture {
protected:
    std::filesystem::path file() const { return dir_ / "orvanta.db"; }

    // Each call builds a new state over the same file. Unlocking with a copy leaves key_ usable
    // for the next call, which is how a test imitates a restart.
    std::unique_ptr<AppState> unlocked()
    {
        auto state = state_over(file());
        unwrap(unlock_database(*state, copy_key(key_)));
        return state;
    }

    // Reads the row with plain SQL, so a test sees the stored text itself and not a command's
    // reading of it. It takes the database lock, so call it without holding that lock.
    std::string stored(AppState& state, std::string const& key)
    {
        auto db = unwrap(state.db.lock());
        return unwrap(query_one(*db, "SELECT value FROM settings WHERE key = ?1", params(key),
                                [](Statement& s) { return s.text(0); }));
    }

    TempDir dir_;
    SecretBytes key_ = random_key();
};

TEST_F(SettingsTest, SetSettingReplacesTheValueOfAKey)
{
    auto state = unlocked();
    ASSERT_EQ(error_of(set_setting(*state, {"theme", "light"})), "(no error)");
    ASSERT_EQ(error_of(set_setting(*state, {"theme", "dark"})), "(no error)");
    ASSERT_EQ(error_of(set_setting(*state, {"empty", ""})), "(no error)");

    auto db = unwrap(state->db.lock());
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM settings WHERE key = 'theme'"), 1);
    EXPECT_EQ(text_of(*db, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
    EXPECT_TRUE(std::regex_match(text_of(*db, "SELECT updated_at FROM settings WHERE key = 'theme'"),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(SettingsTest, GetSettingsAnswersOneCompactObject)
{
    auto state = unlocked();
    EXPECT_EQ(unwrap(get_settings(*state)).text, "{}");

    unwrap(set_setting(*state, {"theme", "dark"}));
    unwrap(set_setting(*state, {"lang", "en \"GB\""}));
    {
        // A row that cannot be read as text is left out.
        auto db = unwrap(state->db.lock());
        // SQLite never converts a blob to suit a column's declared type, so this value stays
        // unreadable as text. The inner braces release the lock before get_settings runs.
        unwrap(db->execute_batch("INSERT INTO settings (key, value) VALUES ('blob', x'00ff');"));
    }
    std::string const text = unwrap(get_settings(*state)).text;
    // Compact: the only space is the one inside a value.
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 1);
    // Comparing parsed objects leaves the order of the keys open and shows that the quotes inside
    // the value were escaped properly.
    EXPECT_EQ(nlohmann::json::parse(text), (nlohmann::json{{"lang", "en \"GB\""}, {"theme", "dark"}}));
}

TEST_F(SettingsTest, BeforeUnlockTheDatabaseErrorIsTheAnswer)
{
    unlocked(); // leaves an encrypted file behind
    auto state = state_over(file());
    // Without the key SQLite cannot recognise the encrypted file's header, and its own message is
    // passed on unchanged.
    EXPECT_EQ(error_of(set_setting(*state, {"theme", "dark"})), "file is not a database");
    EXPECT_EQ(error_of(get_settings(*state)), "file is not a database");
}

TEST_F(SettingsTest, DebugModeBeforeUnlockOnlySwitchesLogging)
{
    auto state = state_over(file());
    // Until the unlock the answer follows the logging switch, so it turns true below although no
    // row is written.
    EXPECT_FALSE(unwrap(get_debug_mode(*state)));
    ASSERT_EQ(error_of(set_debug_mode(*state, {true})), "(no error)");
    EXPECT_TRUE(log_debug_mode());
    EXPECT_TRUE(unwrap(get_debug_mode(*state)));

    unwrap(unlock_database(*state, copy_key(key_)));
    // Nothing was stored, and after the unlock the stored value answers.
    EXPECT_FALSE(unwrap(get_debug_mode(*state)));
    // An unlock that finds no stored value leaves logging as it was, so the mode chosen beforehand
    // stays on while get_debug_mode answers false.
    EXPECT_TRUE(log_debug_mode());
}

TEST_F(SettingsTest, DebugModeAfterUnlockIsStored)
{
    auto state = unlocked();
    ASSERT_EQ(error_of(set_debug_mode(*state, {true})), "(no error)");
    EXPECT_TRUE(log_debug_mode());
    EXPECT_EQ(stored(*state, "debugMode"), "true");
    EXPECT_TRUE(unwrap(get_debug_mode(*state)));
    {
        auto db = unwrap(state->db.lock());
        // This command stamps the time with a T and a +00:00 offset, whereas set_setting writes a
        // space and no offset. Code reading updated_at has to accept both forms.
        EXPECT_TRUE(std::regex_match(text_of(*db, "SELECT updated_at FROM settings WHERE key = 'debugMode'"),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
    }

    ASSERT_EQ(error_of(set_debug_mode(*state, {false})), "(no error)");
    EXPECT_FALSE(log_debug_mode());
    EXPECT_EQ(stored(*state, "debugMode"), "false");
    EXPECT_FALSE(unwrap(get_debug_mode(*state)));

    auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " INFO orvanta_report_lib::commands::settings: Debug mode toggled enabled=true"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " INFO orvanta_report_lib::commands::settings: Debug mode toggled enabled=false"),
              lines.end());
}

TEST_F(SettingsTest, OnlyTheStoredTextTrueCountsAsOn)
{
    auto state = unlocked();
    struct Case {
        char const* value;
        bool on;
    } const cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        unwrap(set_setting(*state, {"debugMode", c.value}));
        EXPECT_EQ(unwrap(get_debug_mode(*state)), c.on);
        EXPECT_FALSE(log_debug_mode()); // storing through set_setting never switches logging
    }

    // The next unlock reads it and switches logging on.
    unwrap(set_setting(*state, {"debugMode", "true"}));
    // The unlock itself is what counts here: logging was still off after the row was stored, and a
    // second state over the same file turns it on.
    auto restarted = unlocked();
    EXPECT_TRUE(log_debug_mode());
}

TEST_F(SettingsTest, PoisonedUnlockedFlagRefusesTheDebugCommands)
{
    auto state = unlocked();
    // The exception destroys the guard during unwinding, which marks the lock as poisoned.
    // Catching it here lets the test go on to see how later users of the flag are refused.
    try {
        auto guard = unwrap(state->db_unlocked.lock());
        throw std::runtime_error("fails while holding the lock");
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(error_of(get_debug_mode(*state)), "poisoned lock: another task failed inside");
    EXPECT_EQ(error_of(set_debug_mode(*state, {true})), "poisoned lock: another task failed inside");
    EXPECT_TRUE(log_debug_mode()); // switched before the flag was read
}

// The rows of the command table, driven through the real dispatcher before any unlock.
TEST(CoreCommandRows, AnswerThroughTheDispatcher)
{
    TempDir home;
    auto const csv = home / "out.csv";
    // Seven requests give seven answers in the same order, and a failed one does not stop the
    // rest. State carries over between them: the third switches debug mode on and the fourth reads
    // true. The surplus "enabled" in the first is ignored.
    std::string const input = "{\"cmd\":\"get_debug_mode\",\"args\":{\"enabled\":true}}\n"
                              "{\"cmd\":\"set_debug_mode\",\"args\":{}}\n"
                              "{\"cmd\":\"set_debug_mode\",\"args\":{\"enabled\":true}}\n"
                              "{\"cmd\":\"get_debug_mode\"}\n"
                              "{\"cmd\":\"set_setting\",\"args\":{\"key\":\"theme\",\"value\":null}}\n"
                              "{\"cmd\":\"get_settings\"}\n"
                              "{\"cmd\":\"write_csv_export\",\"args\":{\"path\":" +
                              nlohmann::json(csv.string()).dump() + ",\"contents\":\"a,b\\n\"}}\n";
    // Pointing the data directory at the temporary folder keeps the run away from the user's own
    // database. That fresh place has no tables yet, hence "no such table" here rather than the
    // error an encrypted file gives.
    auto const result = run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                             shell_quote(ORVANTA_INVOKE_BINARY),
                                         input, home.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"ok\":false}\n"
              "{\"err\":\"invalid args `enabled` for command `set_debug_mode`: command set_debug_mode "
              "missing required key enabled\"}\n"
              "{\"ok\":null}\n"
              "{\"ok\":true}\n"
              "{\"err\":\"invalid args `value` for command `set_setting`: invalid type: null, "
              "expected a string\"}\n"
              "{\"err\":\"no such table: settings\"}\n"
              "{\"ok\":null}\n");
    EXPECT_EQ(read_text_file(csv), "a,b\n");
}

} // namespace
