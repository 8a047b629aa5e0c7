/*
 * Binds the vault bodies to page names. All are Sync, so an unlock or a password change has
 * finished before the page's next call starts, and no row answers JSON.
 */
#include "bridge/command_table.hpp"
#include "commands/vault/vault.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> vault_command_rows()
{
    static constexpr std::array rows{
        command<&check_bootstrap_exists>("check_bootstrap_exists"),
        command<&create_bootstrap>("create_bootstrap"),
        command<&unlock_with_password>("unlock_with_password"),
        command<&unlock_with_backup_code>("unlock_with_backup_code"),
        command<&change_master_password>("change_master_password"),
        command<&get_backup_code>("get_backup_code"),
    };
    return rows;
}

} // namespace orvanta
