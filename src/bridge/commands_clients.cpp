#include "bridge/command_table.hpp"
#include "commands/clients.hpp"
#include "commands/engagements.hpp"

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
        command<&get_engagements>("get_engagements"),
        command<&create_engagement>("create_engagement"),
        command<&update_engagement>("update_engagement"),
        command<&save_engagement_notes>("save_engagement_notes"),
        command<&update_engagement_status>("update_engagement_status"),
        command<&delete_engagement>("delete_engagement"),
        command<&get_scans>("get_scans"),
        command<&update_scan_name>("update_scan_name"),
        command<&delete_scan>("delete_scan"),
    };
    return rows;
}

} // namespace orvanta
