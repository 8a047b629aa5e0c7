/*
 * Drives `unlock_database` against database files in a temporary folder and checks the outcome
 * from four sides: the answer text, `is_unlocked`, the logged lines and the rows read back. A test
 * builds a state over a path with `state_over`, unlocks it with a key, then takes `state->db` to
 * query the connection that the unlock keyed. A second state over the same path stands for a
 * restart. The unlock takes the same database lock, so a guard from an earlier check has to be
 * gone before the next unlock on that state; inner blocks and loop bodies see to that.
 */
#include "support/unlocked_database.hpp"
#include "db/old_layout.hpp"
#include "logging/logging_test_support.hpp"
#include "support/forked_child.hpp"
#include "support/temp_dir.hpp"

#include "db/schema.hpp"
#include "state/unlock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A file shorter than `count` gives a shorter string and one that cannot be opened gives an empty
// string, so callers check the size as well as the content.
std::string first_bytes(std::filesystem::path const& file, std::size_t count)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cuts off the zero bytes that the read did not fill; without this a short file would look as
    // if it ended in real zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string ids_of(Database& db, std::string_view table)
{
    // The inner SELECT sorts before the ids are joined, so two results can be compared as plain
    // text, as in "f1,f2". A table name cannot be a bound parameter in SQL, so it is pasted into
    // the statement and has to be a name fixed in the test.
    std::string const sql =
        "SELECT group_concat(id, ',') FROM (SELECT id FROM " + std::string(table) + " ORDER BY id)";
    return text_of(db, sql);
}

// The guard is destroyed while the exception unwinds the stack, and that is what leaves the mutex
// poisoned. The exception is swallowed here so that the test can go on and meet the poisoned lock.
void poison(PoisonableMutex<Database>& mutex)
{
    try {
        auto guard = unwrap(mutex.lock());
        throw std::runtime_error("fails while holding the lock");
    } catch (std::runtime_error const&) {
    }
}

// GoogleTest builds a new fixture object for each test, so each one starts with a folder of its
// own and no database from another test.
class UnlockTest : public testing_support::GlobalLogFixture {
protected:
    std::filesystem::path file() const { return dir_ / "orvanta.db"; }

    TempDir dir_;
};

TEST_F(UnlockTest, KeyToHexKeepsLeadingZeros)
{
    std::array<std::uint8_t, 32> low{};
    // Every byte stays below 16, so every first hex digit is zero. Byte 10 has to print as "0a";
    // printing it as "a" would shorten the 64 digits.
    for (std::size_t i = 0; i < low.size(); ++i)
        low[i] = static_cast<std::uint8_t>(i % 16);
    EXPECT_EQ(key_to_hex(low).view(), "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f");

    // Covers bytes above 0x7f, which would print wrongly if widened as signed values, a zero in
    // the second digit, and an input that is not 32 bytes long.
    std::array<std::uint8_t, 3> mixed{0xff, 0x10, 0xab};
    EXPECT_EQ(key_to_hex(mixed).view(), "ff10ab");
}

TEST_F(UnlockTest, NewFileIsEncryptedInitializedAndSeeded)
{
    auto state = state_over(file());
    ASSERT_TRUE(state->db_file_is_new);
    SecretBytes const key = random_key();

    ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");

    EXPECT_TRUE(is_unlocked(*state));
    // A plain SQLite file opens with a fixed 16-byte text, so any other first 16 bytes show that
    // the header was not written in the clear. The size is checked first because an empty or short
    // file would also differ from that text.
    std::string const header = first_bytes(file(), 16);
    EXPECT_EQ(header.size(), 16u);
    // The length 16 is passed so that the closing zero byte counts. Built from the literal alone,
    // the string would have 15 characters and differ from any 16-byte header, and the check could
    // not fail.
    EXPECT_NE(header, std::string("SQLite format 3\0", 16));

    auto db = unwrap(state->db.lock());
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"),
              16); // the tally among them
    // The schema's own index; the lookup indexes that unlock adds after the schema are counted apart.
    std::string lookup_list;
    // Builds a quoted list for NOT IN: the first name adds 'a' and each later one adds ,'b',
    // giving 'a','b'.
    for (auto const name : lookup_index_names)
        lookup_list += (lookup_list.empty() ? "'" : ",'") + std::string(name) + "'";
    // SQLite stores no SQL text for the indexes it makes itself for PRIMARY KEY and UNIQUE, so the
    // NULL test leaves those out of the count.
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND "
                            "name NOT IN (" +
                                lookup_list + ")"),
              1);
    // The count above passes over these names and would not notice a missing one. Asking for them
    // one at a time also puts the missing name in the failure message.
    for (auto const name : lookup_index_names)
        EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?1",
                           std::string(name)),
                  1)
            << name;
    EXPECT_EQ(count_of(*db, "PRAGMA user_version"), 1);
    EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal");
    // Foreign key enforcement belongs to a connection and is not stored in the file, so it has to
    // be read through the state's own connection.
    EXPECT_EQ(count_of(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM severity_level"), 5);
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM classification_marking"), 8);
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM report_template WHERE is_builtin = 1"), 10);

    auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " INFO orvanta_report_lib::state: Database unlocked and initialized"),
              lines.end());
}

TEST_F(UnlockTest, UnlockingAgainChangesNothing)
{
    SecretBytes const key = random_key();
    // Ids are kept rather than counts: a second seeding that replaced rows by others with new ids
    // would leave the counts as they were.
    std::string severity_ids, template_ids;
    {
        // The block ends the first state, and its guard before it, so the next state opens the
        // file as a restarted program would.
        auto state = state_over(file());
        ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");
        auto db = unwrap(state->db.lock());
        severity_ids = ids_of(*db, "severity_level");
        template_ids = ids_of(*db, "report_template");
    }

    // Once more in the same process (same state) and once after a restart (a new state, file not new).
    auto restarted = state_over(file());
    ASSERT_FALSE(restarted->db_file_is_new);
    // Round 0 is the unlock after the restart, round 1 repeats it on a state that is already
    // unlocked.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(error_text(unlock_database(*restarted, copy_key(key))), "(no error)");
        EXPECT_TRUE(is_unlocked(*restarted));
        auto db = unwrap(restarted->db.lock());
        EXPECT_EQ(ids_of(*db, "severity_level"), severity_ids);
        EXPECT_EQ(ids_of(*db, "report_template"), template_ids);
        EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM classification_marking"), 8);
    }
    auto lines = logged();
    // One line from the first state and one from each of the two rounds make 3, so a repeated
    // unlock reports success like a first one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         " INFO orvanta_report_lib::state: Database unlocked and initialized"),
              3);
}

TEST_F(UnlockTest, EncryptedOldLayoutIsRebuiltOnceAtUnlock)
{
    SecretBytes const key = random_key();
    {
        // Writes the old tables through a connection keyed by hand, so that `unlock_database`
        // meets them for the first time inside an encrypted file.
        auto old = unwrap(Database::open(file()));
        unwrap(apply_database_key(old, key, true));
        unwrap(old.execute_batch(old_layout_sql));
    }
    auto state = state_over(file());
    ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");
    std::string rebuilt_text;
    {
        auto db = unwrap(state->db.lock());
        EXPECT_EQ(count_of(*db, "PRAGMA user_version"), 1);
        // SQLite keeps the CREATE text of each table. The CHECK on `residual_severity` shows that
        // the new definition is in place, and the saved text is compared again after the second
        // unlock.
        rebuilt_text = text_of(*db, "SELECT sql FROM sqlite_master WHERE name = 'finding'");
        EXPECT_NE(rebuilt_text.find("residual_severity INTEGER CHECK"), std::string::npos);
        EXPECT_EQ(ids_of(*db, "finding"), "f1,f2");
        EXPECT_EQ(ids_of(*db, "triage_history"), "th1,th2");
        EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM severity_level"), 5);
    }

    auto again = state_over(file());
    ASSERT_EQ(error_text(unlock_database(*again, copy_key(key))), "(no error)");
    auto db = unwrap(again->db.lock());
    EXPECT_EQ(text_of(*db, "SELECT sql FROM sqlite_master WHERE name = 'finding'"), rebuilt_text);
    EXPECT_EQ(ids_of(*db, "finding"), "f1,f2");
}

TEST_F(UnlockTest, WrongKeyOnExistingFileLeavesStateLocked)
{
    {
        auto state = state_over(file());
        // This key is not kept: the file ends up encrypted under a key that the second random one
        // will not match.
        ASSERT_EQ(error_text(unlock_database(*state, random_key())), "(no error)");
    }
    auto state = state_over(file());
    auto const answer = unlock_database(*state, random_key());
    EXPECT_EQ(error_text(answer),
              "Incorrect database encryption key — file may be corrupted or key mismatch");
    EXPECT_FALSE(is_unlocked(*state));
}

TEST_F(UnlockTest, WrongKeyThenRightKeyUnlocks)
{
    SecretBytes const key = random_key();
    {
        auto state = state_over(file());
        ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");
    }
    auto state = state_over(file());
    // Both tries use the same state, so the refused key must not stay behind on the connection and
    // spoil the right one.
    EXPECT_EQ(error_text(unlock_database(*state, random_key())), incorrect_database_key_text);
    ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");
    auto db = unwrap(state->db.lock());
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM severity_level"), 5);
}

// A connection keeps the first key it was given, so a second key must never be "verified" against it.
TEST_F(UnlockTest, DifferentKeyAfterUnlockIsRefusedAndOldKeyingStays)
{
    for (bool const file_was_new : {true, false}) {
        SCOPED_TRACE(file_was_new ? "file new at start-up" : "existing file");
        // Each round needs a folder of its own; in the fixture's shared folder, whatever one round
        // left behind would decide whether the next finds a new file.
        TempDir dir;
        auto const path = dir / "orvanta.db";
        SecretBytes const key = random_key();
        if (!file_was_new) {
            auto first = state_over(path);
            ASSERT_EQ(error_text(unlock_database(*first, copy_key(key))), "(no error)");
        }
        auto state = state_over(path);
        // Makes sure the round really tests the case it is named after before a key is applied.
        ASSERT_EQ(state->db_file_is_new, file_was_new);
        ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");

        EXPECT_EQ(error_text(unlock_database(*state, random_key())), incorrect_database_key_text);
        EXPECT_TRUE(is_unlocked(*state));
        auto db = unwrap(state->db.lock());
        EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM severity_level"), 5);
    }
}

TEST_F(UnlockTest, FailedFirstUnlockOfNewFileDoesNotLetAnotherKeyIn)
{
    // Has to come before `setup` writes the file, because the state records at its creation
    // whether the file is new.
    auto state = state_over(file());
    SecretBytes const key = random_key();
    {
        // Leaves the seed unable to insert, after the schema has been written under the key.
        auto setup = state_over(file());
        ASSERT_EQ(error_text(unlock_database(*setup, copy_key(key))), "(no error)");
        auto db = unwrap(setup->db.lock());
        // The rows are deleted first so that the seed has levels to insert; the trigger then
        // aborts that insert, and its text "no levels" becomes the end of the expected answer.
        unwrap(db->execute_batch("DELETE FROM severity_level; CREATE TRIGGER no_levels BEFORE INSERT ON "
                                 "severity_level BEGIN SELECT RAISE(ABORT, 'no levels'); END;"));
    }
    auto const seeded = unlock_database(*state, copy_key(key));
    EXPECT_EQ(error_text(seeded), "Failed to seed default data: no levels");
    EXPECT_FALSE(is_unlocked(*state));

    // The state was made while the file was new, but the file now holds data under `key`.
    EXPECT_EQ(error_text(unlock_database(*state, random_key())), incorrect_database_key_text);
    EXPECT_FALSE(is_unlocked(*state));
}

// A write the set-up needs that the disk refuses once the key has been proved: the answer does not say
// that nothing was changed. The vault is copied to a file system (a tmpfs in a private mount namespace)
// with room for the file, the log's index and a page or two of the log, not for the index the unlock
// writes again.
TEST_F(UnlockTest, ARefusedWriteOfTheSetUpIsNotCalledNoChange)
{
    SecretBytes const key = random_key();
    {
        // A scan's findings without their lookup index: some hundred pages for the log.
        auto setup = state_over(file());
        ASSERT_EQ(error_text(unlock_database(*setup, copy_key(key))), "(no error)");
        auto db = unwrap(setup->db.lock());
        for (auto const& row : {client_row("c"), engagement_row("e", "c"), scan_row("s", "e")})
            unwrap(row.insert_into(*db));
        // Inserts f-00001 to f-20000, then drops the index so that the next unlock has to build it
        // over all of them. The truncating checkpoint moves everything from the log into the main
        // file, which is the only file copied below.
        unwrap(db->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO finding (id, scan_id, created_at, updated_at) SELECT printf('f-%05d', i), 's', '', "
            "'' "
            "FROM n; DROP INDEX idx_finding_scan; VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    auto const disk = dir_ / "disk";
    std::filesystem::create_directory(disk);
    // Measured after the checkpoint, when the main file is complete. A file of 4096000 bytes would
    // get a disk of 4136960.
    auto const room = std::filesystem::file_size(file()) + 32768 + 8192;
    auto const answer_file = dir_ / "answer.txt";
    // `write_to_file` opens without creating, so the file has to exist beforehand. It lies outside
    // `disk`, where the full file system cannot refuse the answer and the parent can read it.
    std::ofstream(answer_file).close();
    int const exit_code = run_in_forked_child([&] {
        // Making the whole mount tree private keeps the mount below from spreading back to the
        // parent's namespace. Code 4 stands for a system that does not allow this and leads to a
        // skip; code 3 means the answer could not be written and fails the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 4;
        std::string const size = "size=" + std::to_string(room);
        if (::mount("orvanta-test", disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return 4;
        std::filesystem::copy_file(file(), disk / "orvanta.db");
        // The state is built in the child and after the mount, so that the database and its log
        // both live on the small disk.
        auto state = state_over(disk / "orvanta.db");
        return write_to_file(answer_file.c_str(), error_text(unlock_database(*state, copy_key(key)))) ? 0 : 3;
    });
    if (exit_code == 4)
        GTEST_SKIP() << "a private mount namespace (as root) is needed for a small file system";
    ASSERT_EQ(exit_code, 0);
    std::ifstream in(answer_file);
    std::stringstream answer;
    answer << in.rdbuf();
    EXPECT_EQ(answer.str(), disk_refused_set_up_text("the disk is full"));
}

TEST_F(UnlockTest, RefusesAKeyOfTheWrongLength)
{
    auto state = state_over(file());
    EXPECT_EQ(error_text(unlock_database(*state, SecretBytes(16))),
              "Invalid database key: expected 32 bytes");
    EXPECT_FALSE(is_unlocked(*state));
}

TEST_F(UnlockTest, PoisonedDatabaseLockRefusesEveryUnlock)
{
    auto state = state_over(file());
    poison(state->db);
    // The second attempt shows that a refusal does not clear the poisoning.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(error_text(unlock_database(*state, random_key())),
                  "poisoned lock: another task failed inside");
    EXPECT_FALSE(is_unlocked(*state));
    EXPECT_EQ(std::filesystem::file_size(file()), 0u); // no key was ever applied
}

TEST_F(UnlockTest, OnlyTheExactTextTrueSwitchesDebugLoggingOn)
{
    // `stored` is the settings value, null for no row at all; the other two are the debug mode
    // just before the unlock and the one expected after it.
    struct Case {
        char const* stored;
        bool debug_before;
        bool debug_after;
    } const cases[] = {
        {"true", false, true},   {"TRUE", false, false}, {"1", false, false},
        {nullptr, false, false}, {"false", true, true}, // "false" does not switch debug logging off
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no row)");
        TempDir dir;
        auto const path = dir / "orvanta.db";
        SecretBytes const key = random_key();
        {
            auto setup = state_over(path);
            ASSERT_EQ(error_text(unlock_database(*setup, copy_key(key))), "(no error)");
            if (c.stored != nullptr) {
                auto db = unwrap(setup->db.lock());
                unwrap(execute(*db, "INSERT INTO settings (key, value) VALUES ('debugMode', ?1)",
                               params(c.stored)));
            }
        }
        // Set after the set-up state is gone, so that only the unlock below can change it.
        set_log_debug(c.debug_before);
        auto state = state_over(path);
        ASSERT_EQ(error_text(unlock_database(*state, copy_key(key))), "(no error)");
        EXPECT_EQ(log_debug_mode(), c.debug_after);
        // The mode is global to the process; left on, it would carry over into later tests.
        set_log_debug(false);
    }
}

} // namespace
