#pragma once

#include "bridge/command.hpp"
#include "bridge/invocation.hpp"

#include <functional>
#include <span>

namespace orvanta {

// Every command of the program, fixed at build time.
std::span<CommandEntry const> command_table();
CommandEntry const* find_command(std::string_view name);

// The shell's handler for calls from the page, on any thread: hands the call, still undecoded, to the
// command thread and returns at once. Answers false for a name it does not know.
bool invoke_handler(Invocation&& invocation);

// Runs one entry on the command thread, after every call handed over before it: a command there, a
// task on a thread of its own started from there. Its answer comes through the invocation's reply, from
// the thread that ran it.
void dispatch(CommandEntry const& entry, Invocation&& invocation);

// Runs `work` on the command thread after everything posted before it; returns at once.
void post_command(std::function<void()> work);

// Waits until the command thread has run everything posted to it.
void wait_for_commands();

// Runs work on a worker thread of the task runtime.
void spawn_task(std::function<void()> work);

// Waits until every command has run and every task thread has finished, its work and what the work
// held released.
void wait_for_tasks();

} // namespace orvanta
