#include "commands/vault/vault.hpp"

#include "commands/reports/report_history.hpp"

#include "bootstrap/backup_code.hpp"
#include "core/base64.hpp"
#include "bootstrap/bootstrap_file.hpp"
#include "bootstrap/key_wrapping.hpp"
#include "core/data_folder.hpp"
#include "logging/logger.hpp"
#include "core/utf8.hpp"
#include "state/unlock.hpp"

#include <optional>
#include <sys/stat.h>

namespace orvanta {
namespace {

// Events name the command only: never the error text, which may quote what was typed, and never a
// secret.
void log_auth(LogLevel level, char const* message, char const* command)
{
    log_event(level, target_auth, message, {field("command", command)});
}

bool has_content(std::filesystem::path const& path)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return !error && size > 0;
}

// A new key is only safe where no key protects anything yet: a bootstrap file holds the only wrapping of
// the key already in use, and a database file with content was written under some key that a new file
// would not hold.
Result<void> refuse_to_replace(AppState& state, std::filesystem::path const& bootstrap)
{
    struct stat info {};
    if (::lstat(bootstrap.c_str(), &info) == 0)
        return Error(bootstrap_exists_text);
    std::filesystem::path database;
    {
        auto db = TRY(state.db.lock());
        database = db->path();
    }
    bool const in_memory = database.empty() || database == ":memory:";
    if (!state.db_file_is_new ||
        (!in_memory && (has_content(database) || has_content(database.native() + "-wal"))))
        return Error(orphaned_database_text);
    return {};
}

Result<SealedValue> seal(SecretBytes const& key, SecretBytes const& plaintext)
{
    return seal_with_new_nonce(key, plaintext.span());
}

// Unlocks, and at the first unlock of this start removes what a save or delete of the report history
// that was stopped part-way left behind. Later unlocks leave the folder alone: a save may be under way
// by then, its file written and its row not yet.
Result<void> unlock_and_tidy(AppState& state, SecretBytes key)
{
    bool const was_unlocked = *TRY(state.db_unlocked.lock());
    TRY(unlock_database(state, std::move(key)));
    if (was_unlocked)
        return {};
    auto db = TRY(state.db.lock());
    (void)remove_unowned_report_files(*db);
    return {};
}

struct UnlockTexts {
    char const* command;
    char const* attempt;
    char const* failed;
    char const* succeeded;
};

Result<void> unlock_with(Wrapping wrapping, SecretBytes const& secret, AppState& state,
                         UnlockTexts const& texts)
{
    log_auth(LogLevel::Info, texts.attempt, texts.command);
    auto key = unwrap_db_key(wrapping, secret);
    if (!key) {
        log_auth(LogLevel::Warn, texts.failed, texts.command);
        return key.release_error();
    }
    TRY(unlock_and_tidy(state, std::move(key).value()));
    log_auth(LogLevel::Info, texts.succeeded, texts.command);
    return {};
}

// The byte index where the text stops being UTF-8, if it does.
std::optional<std::size_t> first_invalid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        // U+FFFD is also what a bad byte decodes to; only a real EF BF BD is the character itself.
        if (next_code_point(text, pos) == replacement_character && text.substr(start, 3) != "\xEF\xBF\xBD")
            return start;
    }
    return std::nullopt;
}

} // namespace

bool check_bootstrap_exists()
{
    struct stat info {};
    return ::stat(bootstrap_path().c_str(), &info) == 0;
}

Result<std::string> create_bootstrap(MasterPasswordArgs const& args, AppState& state)
{
    log_auth(LogLevel::Info, "Creating bootstrap", "create_bootstrap");
    auto const path = bootstrap_path();
    TRY(refuse_to_replace(state, path));

    // Every secret below lives in SecretBytes and is wiped when it goes out of scope, on every path.
    SecretBytes db_key = random_secret(database_key_bytes);
    SecretBytes const code = generate_backup_code();
    auto const password_salt = random_salt();
    auto const code_salt = random_salt();
    {
        SecretBytes const password_key = TRY(derive_key(args.master_password, password_salt));
        SecretBytes const code_key = TRY(derive_key(code, code_salt));
        auto const by_password = TRY(seal(password_key, db_key));
        auto const by_code = TRY(seal(code_key, db_key));
        auto const sealed_code = TRY(seal(password_key, code));

        BootstrapFile file;
        file.version = 1;
        file.password_salt = encode_base64(password_salt);
        file.backup_code_salt = encode_base64(code_salt);
        file.password_encrypted_db_key = encode_base64(by_password.ciphertext);
        file.backup_code_encrypted_db_key = encode_base64(by_code.ciphertext);
        file.password_encrypted_db_key_nonce = encode_base64(by_password.nonce);
        file.backup_code_encrypted_db_key_nonce = encode_base64(by_code.nonce);
        file.encrypted_backup_code = encode_base64(sealed_code.ciphertext);
        file.encrypted_backup_code_nonce = encode_base64(sealed_code.nonce);

        if (auto made = create_private_directories(path.parent_path()); !made)
            return Error("Failed to create directory: " + made.error().message);
        // Refuses at the rename itself, should a file have appeared since the check above.
        TRY(write_bootstrap_file(path, file, BootstrapWrite::CreateOnly));
    }

    // If this fails the file stays written; the code can be shown again with get_backup_code.
    TRY(unlock_and_tidy(state, std::move(db_key)));
    log_auth(LogLevel::Info, "Bootstrap created successfully", "create_bootstrap");
    return std::string(code.view());
}

Result<void> unlock_with_password(MasterPasswordArgs const& args, AppState& state)
{
    return unlock_with(
        Wrapping::Password, args.master_password, state,
        {"unlock_with_password", "Unlock attempt with password", "Unlock failed", "Unlock successful"});
}

Result<void> unlock_with_backup_code(BackupCodeArgs const& args, AppState& state)
{
    return unlock_with(Wrapping::BackupCode, args.backup_code, state,
                       {"unlock_with_backup_code", "Unlock attempt with backup code",
                        "Unlock with backup code failed", "Unlock with backup code successful"});
}

Result<void> change_master_password(ChangeMasterPasswordArgs const& args)
{
    BootstrapFile file = TRY(read_bootstrap());

    // One derivation of the current key serves both to open the database key (which tests the password)
    // and to open the stored backup code.
    auto const current_salt = TRY(decode_base64(file.password_salt));
    SecretBytes const current_key = TRY(derive_key(args.current_password, current_salt));
    auto const sealed_key = TRY(decode_base64(file.password_encrypted_db_key));
    auto const key_nonce = TRY(decode_base64(file.password_encrypted_db_key_nonce));
    SecretBytes const db_key = TRY(open_db_key(current_key, sealed_key, key_nonce));

    // A file made elsewhere may lack the sealed code; then both fields are written back as they were.
    std::optional<SecretBytes> code;
    if (file.encrypted_backup_code && file.encrypted_backup_code_nonce) {
        auto const sealed_code = TRY(decode_base64(*file.encrypted_backup_code));
        auto const code_nonce = TRY(decode_base64(*file.encrypted_backup_code_nonce));
        code = TRY(open_sealed(current_key, sealed_code, code_nonce, backup_code_decryption_failed_prefix));
    }

    auto const new_salt = random_salt();
    SecretBytes const new_key = TRY(derive_key(args.new_password, new_salt));
    auto const by_password = TRY(seal(new_key, db_key));
    file.password_salt = encode_base64(new_salt);
    file.password_encrypted_db_key = encode_base64(by_password.ciphertext);
    file.password_encrypted_db_key_nonce = encode_base64(by_password.nonce);
    if (code) {
        auto const sealed_code = TRY(seal(new_key, *code));
        file.encrypted_backup_code = encode_base64(sealed_code.ciphertext);
        file.encrypted_backup_code_nonce = encode_base64(sealed_code.nonce);
    }
    // Nothing on disk has changed up to here; the write itself replaces the file in one step.
    TRY(write_bootstrap(file));
    return {};
}

Result<std::string> get_backup_code(GetBackupCodeArgs const& args)
{
    BootstrapFile const file = TRY(read_bootstrap());
    auto const salt = TRY(decode_base64(file.password_salt));
    SecretBytes const password_key = TRY(derive_key(args.password, salt));
    auto const sealed_key = TRY(decode_base64(file.password_encrypted_db_key));
    auto const key_nonce = TRY(decode_base64(file.password_encrypted_db_key_nonce));
    // Opening the database key is what tests the password; the key itself is not used further.
    TRY(open_db_key(password_key, sealed_key, key_nonce));

    if (!file.encrypted_backup_code)
        return Error("Backup code not stored in bootstrap file");
    auto const sealed_code = TRY(decode_base64(*file.encrypted_backup_code));
    if (!file.encrypted_backup_code_nonce)
        return Error("Backup code nonce not stored in bootstrap file");
    auto const code_nonce = TRY(decode_base64(*file.encrypted_backup_code_nonce));
    SecretBytes const code =
        TRY(open_sealed(password_key, sealed_code, code_nonce, backup_code_decryption_failed_prefix));
    if (auto bad = first_invalid_utf8(code.view()))
        return Error("Backup code is not valid UTF-8: invalid utf-8 sequence at byte index " +
                     std::to_string(*bad));
    return std::string(code.view());
}

} // namespace orvanta
