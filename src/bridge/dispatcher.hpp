#pragma once

#include "bridge/command.hpp"
#include "bridge/invocation.hpp"

#include <functional>
#include <span>

namespace orvanta {

// Every command of the program, fixed at build time.
std::span<CommandEntry const> command_table();
CommandEntry const* find_command(std::string_view name);

// The shell's handler for calls from the page. Runs a synchronous command inside the call; hands a
// task command, still undecoded, to a worker thread. Answers false for a name it does not know.
bool invoke_handler(Invocation&& invocation);

// Runs one entry as its mode says: inside the call, or on a worker thread.
void dispatch(CommandEntry const& entry, Invocation&& invocation);

// Runs work on a worker thread of the task runtime.
void spawn_task(std::function<void()> work);

// Waits until every task thread has finished, its work and what the work held released.
void wait_for_tasks();

} // namespace orvanta
