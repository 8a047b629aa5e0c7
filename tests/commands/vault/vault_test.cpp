/*
 * Drives the vault commands against a real bootstrap file and database in a temporary folder,
 * checking their results, the text on disk and the logged events. Set-up leaves an empty vault: a
 * data folder and an opened but locked database; the tests then create a vault with the shared
 * password and call the commands on the fixture's state. Calling restart() swaps in a fresh,
 * locked state over the same files, so whatever works afterwards must have come from disk and not
 * from memory. Creating and unlocking take that state as an argument, while changing the password
 * and revealing the code take only their arguments.
 */
#include "commands/vault/vault.hpp"

#include "core/base64.hpp"
#include "bootstrap/bootstrap_file.hpp"
#include "bootstrap/key_wrapping.hpp"
#include "core/data_folder.hpp"
#include "logging/logging_test_support.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace orvanta;
using namespace orvanta::testing;
using namespace orvanta::testing_support;

namespace {

// create_vault() and store_sealed_code() must use the same password: the second derives its
// sealing key from this text and the salt that creation stored.
char const* const password = "Tr0ub4dor&3";

MasterPasswordArgs master(std::string_view text)
{
    return MasterPasswordArgs{SecretBytes::copy_of(text)};
}

BackupCodeArgs code_args(std::string_view text)
{
    return BackupCodeArgs{SecretBytes::copy_of(text)};
}

ChangeMasterPasswordArgs change(std::string_view current, std::string_view next)
{
    return ChangeMasterPasswordArgs{SecretBytes::copy_of(current), SecretBytes::copy_of(next)};
}

GetBackupCodeArgs reveal(std::string_view text)
{
    return GetBackupCodeArgs{SecretBytes::copy_of(text)};
}

// Only the prefix is compared, so the tests do not depend on whatever detail follows it in the
// message.
bool is_decryption_failure(Error const& error)
{
    return error.message.starts_with(decryption_failed_prefix);
}

// A data folder of the test's own, with the database opened as start-up opens it.
class VaultCommands : public GlobalLogFixture {
protected:
    // The folder has to exist before restart() opens a database inside it. If making it fails, the
    // assertion returns early and no state is built.
    void SetUp() override
    {
        GlobalLogFixture::SetUp();
        ASSERT_TRUE(create_private_directories(data_folder()).ok());
        restart();
    }

    // The same path app_data_folder() gives for an absolute XDG_DATA_HOME, which env_ points at
    // home_. The commands find the vault through that variable, so the two must agree.
    std::filesystem::path data_folder() const { return home_ / "orvanta-report"; }
    std::filesystem::path bootstrap() const { return data_folder() / "orvanta.bootstrap"; }

    // What a new process would have: a fresh connection to the same file, locked.
    void restart()
    {
        // The old state goes first. A plain assignment would build the new connection while the
        // old one was still open on the same file.
        state_.reset();
        auto const db_path = data_folder() / "orvanta.db";
        std::error_code error;
        // A missing file counts as new as well as an empty one: file_size() then sets the error
        // and returns the largest value, not 0, so the second half of the test is needed. A file
        // of 4096 bytes gives no error and is not new.
        bool const is_new = std::filesystem::file_size(db_path, error) == 0 || error;
        state_ = std::make_unique<AppState>(Database::open_without_key(db_path).value(), is_new);
    }

    // The flag is copied out while the temporary guard still holds the lock; the guard is released
    // when the return expression ends.
    bool unlocked() { return *state_->db_unlocked.lock().value(); }

    // This area's events only; the unlock itself logs under its own target.
    std::vector<std::string> auth_events()
    {
        std::vector<std::string> lines;
        for (auto const& line : logged()) {
            // The space before and the colon after pin the whole target, so a longer target that
            // merely contains this one is not counted.
            if (line.find(" orvanta_report_lib::commands::auth: ") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // Returns the backup code in clear. It returns a value, so it cannot use a fatal assertion: a
    // failure is recorded, the caller gets an empty string and the test goes on.
    std::string create_vault()
    {
        auto code = create_bootstrap(master(password), *state_);
        EXPECT_TRUE(code.ok()) << code.error().message;
        return code.ok() ? *code : std::string();
    }

    // Puts a sealed backup code of the test's choosing into the file, under the current password.
    void store_sealed_code(std::string_view plaintext)
    {
        // Only the two backup code fields are replaced. The salt is read from the file as it
        // stands, so a later command given the password derives the same key and can open what is
        // sealed here.
        auto file = read_bootstrap().value();
        auto const key =
            derive_key(SecretBytes::copy_of(password), decode_base64(file.password_salt).value()).value();
        // Sealing draws a nonce of its own, which has to be stored next to the ciphertext; the
        // nonce already in the file would not open it.
        auto const sealed = seal_with_new_nonce(key, SecretBytes::copy_of(plaintext).span()).value();
        file.encrypted_backup_code = encode_base64(sealed.ciphertext);
        file.encrypted_backup_code_nonce = encode_base64(sealed.nonce);
        ASSERT_TRUE(write_bootstrap(file).ok());
    }

    // The order of these members matters. env_ reads home_ when it is built, and destruction runs
    // backwards, so the database connection is gone before the variable is restored and the folder
    // removed.
    TempDir home_;
    ScopedEnv env_{"XDG_DATA_HOME", home_.path().string()};
    std::unique_ptr<AppState> state_;
};

} // namespace

TEST_F(VaultCommands, CreateWritesAllNineFieldsUnlocksAndAnswersTheCode)
{
    // Set-up has made the folder and opened the database by now, so this shows that neither of
    // them counts as a vault.
    EXPECT_FALSE(check_bootstrap_exists());
    auto const code = create_vault();
    // Four letters and five groups of a hyphen and four characters make 29 characters. Sealing
    // adds 16 bytes, which gives 45, and 45 bytes are 60 characters of base64, the length expected
    // in the layout below.
    EXPECT_TRUE(std::regex_match(code, std::regex("ORVA(-[A-Z0-9]{4}){5}"))) << "unexpected code form";
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(check_bootstrap_exists());

    // The layout, value lengths included: salts 24 characters, nonces 16, sealed keys 64, sealed code 60.
    std::string const b64 = "[A-Za-z0-9+/]";
    // regex_match has to consume the whole text, so this also fixes the order of the fields, the
    // two-space indent and the absence of a newline after the closing brace.
    std::regex const layout("\\{\n"
                            "  \"version\": 1,\n"
                            "  \"password_salt\": \"" +
                            b64 + "{22}==\",\n" + "  \"backup_code_salt\": \"" + b64 + "{22}==\",\n" +
                            "  \"password_encrypted_db_key\": \"" + b64 + "{64}\",\n" +
                            "  \"backup_code_encrypted_db_key\": \"" + b64 + "{64}\",\n" +
                            "  \"password_encrypted_db_key_nonce\": \"" + b64 + "{16}\",\n" +
                            "  \"backup_code_encrypted_db_key_nonce\": \"" + b64 + "{16}\",\n" +
                            "  \"encrypted_backup_code\": \"" + b64 + "{60}\",\n" +
                            "  \"encrypted_backup_code_nonce\": \"" + b64 + "{16}\"\n" + "\\}");
    std::string const text = read_text_file(bootstrap());
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    // The mask keeps the nine permission bits and drops set-user-id, set-group-id and sticky, so
    // the comparison is with exactly 0600.
    EXPECT_EQ(std::filesystem::status(bootstrap()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Comparing the whole list also proves that creation logs nothing further under this target.
    EXPECT_EQ(auth_events(),
              (std::vector<std::string>{
                  " INFO orvanta_report_lib::commands::auth: Creating bootstrap command=\"create_bootstrap\"",
                  " INFO orvanta_report_lib::commands::auth: Bootstrap created successfully "
                  "command=\"create_bootstrap\"",
              }));
    std::string const log = read_text(log_file());
    EXPECT_EQ(log.find(password), std::string::npos);
    // Skipping the five characters of "ORVA-" lets the search find the secret groups even if they
    // were logged without their prefix.
    EXPECT_EQ(log.find(code.substr(5)), std::string::npos);
}

TEST_F(VaultCommands, UnlocksOnlyWithTheExactPasswordOrCode)
{
    auto const code = create_vault();
    restart();
    ASSERT_FALSE(unlocked());

    std::string lower = code;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string without_hyphens = code;
    std::erase(without_hyphens, '-');
    // One letter in another case, a trailing space and nothing at all: input is neither trimmed
    // nor folded before the key is derived.
    for (std::string const& wrong :
         {std::string("tr0ub4dor&3"), std::string(password) + " ", std::string("")}) {
        SCOPED_TRACE(wrong);
        auto const failed = unlock_with_password(master(wrong), *state_);
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(is_decryption_failure(failed.error())) << failed.error().message;
    }
    // The code is held to the same exactness as a password. Lower case, missing hyphens, a missing
    // prefix and a space at either end each make it a different secret.
    for (std::string const& wrong : {lower, without_hyphens, code.substr(5), " " + code, code + " "}) {
        auto const failed = unlock_with_backup_code(code_args(wrong), *state_);
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(is_decryption_failure(failed.error())) << failed.error().message;
    }
    // Checked after all eight failures, so no wrong attempt may leave the state unlocked.
    EXPECT_FALSE(unlocked());

    auto const lines = auth_events(); // after the two events of the set-up
    // Creation took indexes 0 and 1, so 2 and 3 belong to the first wrong password, and back() to
    // the last wrong code.
    EXPECT_EQ(lines[2], " INFO orvanta_report_lib::commands::auth: Unlock attempt with password "
                        "command=\"unlock_with_password\"");
    EXPECT_EQ(lines[3],
              " WARN orvanta_report_lib::commands::auth: Unlock failed command=\"unlock_with_password\"");
    EXPECT_EQ(lines.back(), " WARN orvanta_report_lib::commands::auth: Unlock with backup code failed "
                            "command=\"unlock_with_backup_code\"");

    ASSERT_TRUE(unlock_with_password(master(password), *state_).ok());
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(auth_events().back(), " INFO orvanta_report_lib::commands::auth: Unlock successful "
                                    "command=\"unlock_with_password\"");

    // The password has just unlocked this state. Only a locked one can show that the code opens
    // the database by itself.
    restart();
    ASSERT_TRUE(unlock_with_backup_code(code_args(code), *state_).ok());
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(auth_events().back(),
              " INFO orvanta_report_lib::commands::auth: Unlock with backup code successful "
              "command=\"unlock_with_backup_code\"");
}

TEST_F(VaultCommands, ChangingThePasswordKeepsTheKeyAndTheCode)
{
    auto const code = create_vault();
    auto const before = read_bootstrap().value();
    ASSERT_TRUE(change_master_password(change(password, "")).ok()); // an empty new password is accepted
    // Passing the empty password as the current one proves that the change before it really took
    // effect.
    ASSERT_TRUE(change_master_password(change("", "new secret")).ok());
    auto const after = read_bootstrap().value();

    EXPECT_EQ(after.version, 1u);
    // The backup side must stay as it was: the change is given only passwords, and the user's
    // written-down code has to go on working.
    EXPECT_EQ(after.backup_code_salt, before.backup_code_salt);
    EXPECT_EQ(after.backup_code_encrypted_db_key, before.backup_code_encrypted_db_key);
    EXPECT_EQ(after.backup_code_encrypted_db_key_nonce, before.backup_code_encrypted_db_key_nonce);
    // A changed password gets a new salt and new nonces. The sealed code is renewed too, since it
    // is sealed under the password's key and would otherwise open only with the old password.
    EXPECT_NE(after.password_salt, before.password_salt);
    EXPECT_NE(after.password_encrypted_db_key_nonce, before.password_encrypted_db_key_nonce);
    EXPECT_NE(after.encrypted_backup_code_nonce, before.encrypted_backup_code_nonce);

    restart();
    auto const old_password = unlock_with_password(master(password), *state_);
    ASSERT_FALSE(old_password.ok());
    EXPECT_TRUE(is_decryption_failure(old_password.error()));
    EXPECT_TRUE(unlock_with_password(master("new secret"), *state_).ok());
    restart();
    EXPECT_TRUE(unlock_with_backup_code(code_args(code), *state_).ok());
    EXPECT_EQ(get_backup_code(reveal("new secret")).value(), code);
}

TEST_F(VaultCommands, AFailedPasswordChangeLeavesTheFileByteForByte)
{
    create_vault();
    auto const original = read_text_file(bootstrap());

    auto const wrong = change_master_password(change("wrong", "new secret"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(is_decryption_failure(wrong.error()));
    EXPECT_EQ(read_text_file(bootstrap()), original);

    // A sealed code that no longer opens ends the change before anything is written.
    auto file = read_bootstrap().value();
    // Twelve bytes is the proper nonce length, so the field still decodes and the failure comes
    // from opening the sealed code. The password itself is still right, which takes the change
    // past its first check.
    file.encrypted_backup_code_nonce = encode_base64(std::vector<std::uint8_t>(12, 0));
    ASSERT_TRUE(write_bootstrap(file).ok());
    // The baseline is read again because the test has just rewritten the file; comparing with the
    // earlier text would fail for that reason alone.
    auto const damaged = read_text_file(bootstrap());
    auto const failed = change_master_password(change(password, "new secret"));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().message.starts_with("Failed to decrypt backup code: "))
        << failed.error().message;
    EXPECT_EQ(read_text_file(bootstrap()), damaged);
    EXPECT_EQ(get_backup_code(reveal(password)).error().message, failed.error().message);
}

TEST_F(VaultCommands, FilesWithoutTheSealedCodeStillChangeButCannotRevealIt)
{
    create_vault();
    auto file = read_bootstrap().value();
    // Both fields are optional, and here they go together; the case of one without the other
    // follows at the end of the test.
    file.encrypted_backup_code.reset();
    file.encrypted_backup_code_nonce.reset();
    ASSERT_TRUE(write_bootstrap(file).ok());

    // The password is tested first.
    EXPECT_TRUE(is_decryption_failure(get_backup_code(reveal("wrong")).error()));
    EXPECT_EQ(get_backup_code(reveal(password)).error().message, "Backup code not stored in bootstrap file");

    ASSERT_TRUE(change_master_password(change(password, "next")).ok());
    auto const text = read_text_file(bootstrap());
    // Rewriting the file must leave the absent fields out rather than write them as null. The
    // nonce's name begins with the same text, so one search covers both.
    EXPECT_EQ(text.find("encrypted_backup_code"), std::string::npos);
    // The state is still the one that creation unlocked, so this also shows that unlocking twice
    // is accepted.
    EXPECT_TRUE(unlock_with_password(master("next"), *state_).ok());

    // Only the nonce missing: a file made elsewhere could look like this.
    file = read_bootstrap().value();
    // The text only has to be present: the missing nonce is reported, not a failure to decrypt.
    file.encrypted_backup_code = "AAAA";
    ASSERT_TRUE(write_bootstrap(file).ok());
    EXPECT_EQ(get_backup_code(reveal("next")).error().message,
              "Backup code nonce not stored in bootstrap file");
}

TEST_F(VaultCommands, RevealsOnlyAStoredCodeThatIsText)
{
    create_vault();
    // "ORVA-" fills bytes 0 to 4, so the first byte that cannot be UTF-8 is at index 5, the number
    // in the message.
    store_sealed_code("ORVA-\xFF\xFE");
    auto const revealed = get_backup_code(reveal(password));
    ASSERT_FALSE(revealed.ok());
    EXPECT_EQ(revealed.error().message,
              "Backup code is not valid UTF-8: invalid utf-8 sequence at byte index 5");

    // The stored bytes are passed on as they are: no test of the code's form.
    store_sealed_code("any text \xEF\xBF\xBD");
    // EF BF BD is the replacement character, which is valid UTF-8 in its own right and must not be
    // mistaken for a sign of damaged text.
    EXPECT_EQ(get_backup_code(reveal(password)).value(), "any text \xEF\xBF\xBD");
}

TEST_F(VaultCommands, CreateNeverReplacesAVaultOrAnOrphanedDatabase)
{
    create_vault();
    auto const original = read_text_file(bootstrap());
    // The first round uses the state that created the vault. restart() at its end gives the second
    // round a fresh one, so the refusal cannot rest on memory alone.
    for (int process = 0; process < 2; ++process) {
        SCOPED_TRACE(process == 0 ? "same process" : "new process");
        auto const again = create_bootstrap(master("other"), *state_);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().message, bootstrap_exists_text);
        EXPECT_EQ(read_text_file(bootstrap()), original);
        restart();
    }

    // The key file gone but the database kept: a new key could never open it.
    std::filesystem::remove(bootstrap());
    restart();
    auto const orphaned = create_bootstrap(master("other"), *state_);
    ASSERT_FALSE(orphaned.ok());
    EXPECT_EQ(orphaned.error().message, orphaned_database_text);
    // The refusal must come before any writing; a key file left here would look like a vault that
    // belongs to the database.
    EXPECT_FALSE(std::filesystem::exists(bootstrap()));
}

TEST_F(VaultCommands, ReportsTheFileStateAndMissingFolders)
{
    // A directory under that name is enough for a yes, so the check goes by existence and not by
    // file type.
    std::filesystem::create_directory(bootstrap());
    EXPECT_TRUE(check_bootstrap_exists());
    std::filesystem::remove(bootstrap());

    // create_bootstrap makes the data folder itself when it is missing.
    std::filesystem::remove_all(data_folder());
    state_.reset();
    ASSERT_TRUE(create_private_directories(home_ / "elsewhere").ok());
    // The database is opened in another folder, because opening it in the data folder would need
    // the very folder that creation is meant to make.
    state_ = std::make_unique<AppState>(
        Database::open_without_key(home_ / "elsewhere" / "orvanta.db").value(), true);
    create_vault();
    EXPECT_TRUE(std::filesystem::is_regular_file(bootstrap()));

    std::filesystem::remove(bootstrap());
    auto const gone = unlock_with_password(master(password), *state_);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "Failed to read bootstrap file: No such file or directory (os error 2)");
    // All three commands that read the file pass on the same text, so a missing file looks alike
    // wherever it is noticed.
    EXPECT_EQ(get_backup_code(reveal(password)).error().message, gone.error().message);
    EXPECT_EQ(change_master_password(change(password, "x")).error().message, gone.error().message);
}
