#include "bridge/command_table.hpp"
#include "commands/clients/clients.hpp"

#include <array>

namespace orvanta {

std::span<CommandEntry const> clients_command_rows()
{
    static constexpr std::array rows{
        command<&get_clients>("get_clients"),
        command<&create_client>("create_client"),
        command<&update_client>("update_client"),
        command<&delete_client>("delete_client"),
        command<&save_client_logo>("save_client_logo"),
        command<&remove_client_logo>("remove_client_logo"),
        command<&get_client_contacts>("get_client_contacts"),
        command<&create_client_contact>("create_client_contact"),
        command<&update_client_contact>("update_client_contact"),
        command<&delete_client_contact>("delete_client_contact"),
        command<&get_severity_levels>("get_severity_levels"),
        command<&get_classification_markings>("get_classification_markings"),
    };
    return rows;
}

} // namespace orvanta
