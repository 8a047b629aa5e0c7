#pragma once

#include "bridge/command.hpp"

#include <span>

namespace orvanta {

// The rows of the command table, one function per area, each defined in bridge/commands_<area>.cpp;
// the bodies live in commands/<area>/. An area that is still empty answers no rows.
std::span<CommandEntry const> app_command_rows();         // the splash ready signal
std::span<CommandEntry const> settings_command_rows();    // settings, debug mode, front-end log
std::span<CommandEntry const> exports_command_rows();     // CSV export, log export
std::span<CommandEntry const> vault_command_rows();       // bootstrap, unlock, backup code
std::span<CommandEntry const> clients_command_rows();     // clients, contacts, logos, reference lists
std::span<CommandEntry const> engagements_command_rows(); // engagements
std::span<CommandEntry const> scans_command_rows();       // scans of an engagement, Nessus import
std::span<CommandEntry const> findings_command_rows();    // findings, edits, comparison of scans
std::span<CommandEntry const> triage_command_rows();      // triage workflow and history
std::span<CommandEntry const> library_command_rows();     // the finding library
std::span<CommandEntry const> email_command_rows();       // e-mail queue, SMTP send and test
std::span<CommandEntry const> reports_command_rows();     // report data, templates, history, PDF
std::span<CommandEntry const> dashboard_command_rows();   // dashboard and engagement statistics

} // namespace orvanta
