#pragma once

#include "bridge/command.hpp"

#include <span>

namespace orvanta {

// The rows of the command table, one function per area, each defined in bridge/commands_<area>.cpp.
std::span<CommandEntry const> core_command_rows();  // settings, logging, splash, CSV, log export
std::span<CommandEntry const> vault_command_rows(); // bootstrap, unlock, backup code
std::span<CommandEntry const>
clients_command_rows(); // clients, contacts, reference lists, engagements, scans
std::span<CommandEntry const> findings_command_rows();  // Nessus import, findings, triage, library
std::span<CommandEntry const> email_command_rows();     // SMTP send and test
std::span<CommandEntry const> reports_command_rows();   // reports, templates, history, PDF
std::span<CommandEntry const> dashboard_command_rows(); // dashboard and engagement statistics

} // namespace orvanta
