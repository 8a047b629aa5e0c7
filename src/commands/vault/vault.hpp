#pragma once

// The vault commands: first set-up, the two ways to unlock, the password change and showing the backup
// code again. Passwords and codes arrive as SecretBytes, so they are wiped whatever path a command takes.

#include "core/command_args.hpp"
#include "core/result.hpp"
#include "core/secret_bytes.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

inline constexpr char const* target_auth = "orvanta_report_lib::commands::auth";

// Answered by create_bootstrap when a database file with content stands where a new one should be.
inline constexpr char const* orphaned_database_text =
    "An encrypted database (orvanta.db) already exists without its bootstrap file, so a new key cannot "
    "open it. To start afresh, move orvanta.db out of the data folder first.";

struct MasterPasswordArgs {
    SecretBytes master_password;
    static constexpr auto fields = std::tuple{arg("masterPassword", &MasterPasswordArgs::master_password)};
};

struct BackupCodeArgs {
    SecretBytes backup_code;
    static constexpr auto fields = std::tuple{arg("backupCode", &BackupCodeArgs::backup_code)};
};

struct ChangeMasterPasswordArgs {
    SecretBytes current_password;
    SecretBytes new_password;
    static constexpr auto fields = std::tuple{
        arg("currentPassword", &ChangeMasterPasswordArgs::current_password),
        arg("newPassword", &ChangeMasterPasswordArgs::new_password),
    };
};

struct GetBackupCodeArgs {
    SecretBytes password;
    static constexpr auto fields = std::tuple{arg("password", &GetBackupCodeArgs::password)};
};

// Whether anything at all stands at the bootstrap path. Never fails.
bool check_bootstrap_exists();

// Makes the database key and the backup code, writes the bootstrap file and unlocks the database;
// answers the backup code. Refuses, before anything is written, when a bootstrap file exists or the
// database file already has content.
Result<std::string> create_bootstrap(MasterPasswordArgs const& args, AppState& state);

Result<void> unlock_with_password(MasterPasswordArgs const& args, AppState& state);

// The code is used exactly as typed: no trimming, no change of case.
Result<void> unlock_with_backup_code(BackupCodeArgs const& args, AppState& state);

// Re-wraps the database key and the stored backup code under the new password, with a new salt and new
// nonces; the backup-code wrapping stays as it is. Leaves the file untouched on any failure.
Result<void> change_master_password(ChangeMasterPasswordArgs const& args);

// The stored backup code, once the password has opened the database key.
Result<std::string> get_backup_code(GetBackupCodeArgs const& args);

} // namespace orvanta
