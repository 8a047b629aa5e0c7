/*
 * Binds two exports: the log export on its own thread, the CSV export in turn on the command
 * thread.
 */
#include "bridge/command_table.hpp"
#include "commands/exports/csv_export.hpp"
#include "commands/exports/log_export.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> exports_command_rows()
{
    static constexpr std::array rows{
        command<&export_logs>("export_logs", CommandMode::Task),
        command<&write_csv_export>("write_csv_export"),
    };
    return rows;
}

} // namespace orvanta
