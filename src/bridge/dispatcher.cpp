#include "bridge/dispatcher.hpp"

#include "core/compact_json.hpp"

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanta {

namespace command_detail {

std::string encode_text(std::string const& text)
{
    // Text from files or the database may hold invalid UTF-8; it is replaced rather than refused.
    return to_compact_json(nlohmann::json(text));
}

std::string missing_state_text(std::string_view command, char const* state)
{
    return "state not managed for field `" + std::string(state) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

} // namespace command_detail

CommandEntry const* find_command(std::string_view name)
{
    for (auto const& entry : command_table()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

namespace {

// The task threads still running, so that a process can wait for them before it ends: a thread that
// has answered may still be letting go of its connection or its state.
struct RunningTasks {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
};

RunningTasks& running_tasks()
{
    static RunningTasks tasks;
    return tasks;
}

} // namespace

void spawn_task(std::function<void()> work)
{
    auto& tasks = running_tasks();
    {
        std::lock_guard const guard(tasks.mutex);
        ++tasks.count;
    }
    // Task commands wait on dialogs and the network; a thread each keeps one from holding up another.
    std::thread([work = std::move(work), &tasks]() mutable {
        if (auto failure = catch_unrecoverable(work))
            (void)failure; // already reported through the panic hook
        work = nullptr;    // the invocation and everything it holds go before the thread counts as done
        std::lock_guard const guard(tasks.mutex);
        if (--tasks.count == 0)
            tasks.idle.notify_all();
    }).detach();
}

void wait_for_tasks()
{
    auto& tasks = running_tasks();
    std::unique_lock lock(tasks.mutex);
    tasks.idle.wait(lock, [&tasks] { return tasks.count == 0; });
}

void dispatch(CommandEntry const& entry, Invocation&& invocation)
{
    if (entry.mode == CommandMode::Long && invocation.app) {
        auto const app = invocation.app;
        app->run_beside_event_loop([&entry, &invocation] { entry.run(entry.name, invocation); });
        return;
    }
    if (entry.mode != CommandMode::Task) {
        entry.run(entry.name, invocation);
        return;
    }
    // A task decodes its own arguments, so its decoding failures, too, are answered from the task.
    spawn_task([&entry, invocation = std::move(invocation)]() mutable { entry.run(entry.name, invocation); });
}

bool invoke_handler(Invocation&& invocation)
{
    CommandEntry const* entry = find_command(invocation.command);
    if (entry == nullptr)
        return false;
    dispatch(*entry, std::move(invocation));
    return true;
}

} // namespace orvanta
