/*
 * Binds the bodies for clients, their logos and contacts, and two reference lists to the names the
 * page calls. All of them run in Sync mode, so a read that the page sends after a write sees that
 * write.
 */
#include "bridge/command_table.hpp"
#include "commands/clients/clients.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> clients_command_rows()
{
    // Static storage keeps the rows alive after the return, since the span only points at them.
    static constexpr std::array rows{
        command<&get_clients>("get_clients", client_record),
        command<&create_client>("create_client"),
        command<&update_client>("update_client", client_record),
        command<&delete_client>("delete_client"),
        command<&save_client_logo>("save_client_logo", client_record),
        command<&remove_client_logo>("remove_client_logo", client_record),
        command<&get_client_contacts>("get_client_contacts", client_contact_record),
        command<&create_client_contact>("create_client_contact", client_contact_record),
        command<&update_client_contact>("update_client_contact", client_contact_record),
        command<&delete_client_contact>("delete_client_contact"),
        command<&get_severity_levels>("get_severity_levels", severity_level_record),
        command<&get_classification_markings>("get_classification_markings", classification_marking_record),
    };
    return rows;
}

} // namespace orvanta
