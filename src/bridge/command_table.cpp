/*
 * Joins the rows of the separate areas into the one table that find_command searches from front to
 * back.
 */
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "core/panic.hpp"

#include <set>
#include <string_view>
#include <vector>

namespace orvanta {

std::span<CommandEntry const> command_table()
{
    // Built on the first call and never changed after, so its entries keep their addresses;
    // dispatch relies on that when it queues work holding a reference to an entry.
    static std::vector<CommandEntry> const table = [] {
        std::vector<CommandEntry> all;
        for (auto rows :
             {app_command_rows(), settings_command_rows(), exports_command_rows(), vault_command_rows(),
              clients_command_rows(), engagements_command_rows(), scans_command_rows(),
              findings_command_rows(), triage_command_rows(), library_command_rows(), email_command_rows(),
              reports_command_rows(), dashboard_command_rows()})
            all.insert(all.end(), rows.begin(), rows.end());
        std::set<std::string_view> names;
        for (auto const& entry : all) {
            // A lookup stops at the first match, so a second row of that name could never be
            // reached.
            if (!names.insert(entry.name).second)
                panic("command " + std::string(entry.name) + " is declared twice");
        }
        return all;
    }();
    return table;
}

} // namespace orvanta
