/*
 * Offers one echo function as two commands that differ in name and mode, so the same wait can be
 * run either way; find_automation_command() picks the entry by name.
 */
#include "shell/automation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace orvanta {
namespace {

struct DelayedEchoArgs {
    std::int64_t delay_ms = 0;
    std::string text;
    static constexpr auto fields = std::tuple{
        arg("delayMs", &DelayedEchoArgs::delay_ms),
        arg("text", &DelayedEchoArgs::text),
    };
};

Result<std::string> automation_delayed_echo(DelayedEchoArgs const& args)
{
    // A delay of -5 becomes 0 and 90000 becomes 60000. The sleep blocks whichever thread runs the
    // command.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::clamp<std::int64_t>(args.delay_ms, 0, 60'000)));
    return args.text;
}

constexpr CommandEntry delayed_echo =
    command<&automation_delayed_echo>("automation_delayed_echo", CommandMode::Task);
constexpr CommandEntry command_thread_echo =
    command<&automation_delayed_echo>("automation_command_thread_echo");

} // namespace

// The entries have static storage, so the returned pointer does not expire.
CommandEntry const* find_automation_command(std::string_view name)
{
    for (auto const* entry : {&delayed_echo, &command_thread_echo})
        if (name == entry->name)
            return entry;
    return nullptr;
}

} // namespace orvanta
