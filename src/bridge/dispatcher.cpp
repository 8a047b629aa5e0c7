#include "bridge/dispatcher.hpp"

#include "core/compact_json.hpp"

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

// The task threads, so that a process can wait for them before it ends: a thread that has answered may
// still be letting go of its connection or its state, and one that has let go of them still ends by
// taking apart what its libraries kept for it alone (a TLS library's per-thread state), which must not
// meet the process's own end taking apart those libraries. So a thread is joined, never detached: one
// whose work is done is joined by the next task started, and every one by wait_for_tasks.
struct RunningTasks {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0; // threads whose work is not done
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread::id> ended; // work done, not joined yet

    // The threads whose work is done, out of the table; the caller joins them.
    std::vector<std::thread> take_ended()
    {
        std::vector<std::thread> taken;
        for (auto const id : ended) {
            if (auto const found = threads.find(id); found != threads.end()) {
                taken.push_back(std::move(found->second));
                threads.erase(found);
            }
        }
        ended.clear();
        return taken;
    }
};

RunningTasks& running_tasks()
{
    // Deliberately never freed: a process that ends without waiting for its tasks (the window closed
    // during an export) leaves their threads to the system, as a thread object destroyed unjoined would
    // end the process.
    static auto* tasks = new RunningTasks();
    return *tasks;
}

void join_all(std::vector<std::thread>& threads)
{
    for (auto& thread : threads)
        thread.join();
}

} // namespace

void spawn_task(std::function<void()> work)
{
    auto& tasks = running_tasks();
    std::vector<std::thread> ended;
    {
        std::lock_guard const guard(tasks.mutex);
        ended = tasks.take_ended();
    }
    join_all(ended);
    std::lock_guard const guard(tasks.mutex);
    // Task commands wait on dialogs and the network; a thread each keeps one from holding up another.
    // Counted and entered in the table before the thread can reach its end, which takes the same lock.
    std::thread thread([work = std::move(work), &tasks]() mutable {
        if (auto failure = catch_unrecoverable(work))
            (void)failure; // already reported through the panic hook
        work = nullptr;    // the invocation and everything it holds go before the thread counts as done
        std::lock_guard const ending(tasks.mutex);
        tasks.ended.push_back(std::this_thread::get_id());
        if (--tasks.count == 0)
            tasks.idle.notify_all();
    });
    ++tasks.count;
    auto const id = thread.get_id();
    tasks.threads.emplace(id, std::move(thread));
}

namespace {

// The command thread: the page's calls, run one after another in the order they came. The database has
// one connection, so one thread at a time could use it anyway; a thread of its own keeps that work off
// the thread that draws the windows, and the order keeps a read after a write seeing the write. Made on
// the first call and never ended: it waits for work as long as the process lives.
class CommandThread {
public:
    CommandThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void post(std::function<void()> work)
    {
        std::lock_guard const guard(mutex_);
        queued_.push_back(std::move(work));
        changed_.notify_all();
    }

    void wait_until_idle()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_.empty() && !running_; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queued_.empty(); });
            auto work = std::move(queued_.front());
            queued_.pop_front();
            running_ = true;
            lock.unlock();
            if (auto failure = catch_unrecoverable(work))
                (void)failure; // already reported through the panic hook
            work = nullptr;    // what the call held goes before the next one starts
            lock.lock();
            running_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queued_;
    bool running_ = false;
};

CommandThread& command_thread()
{
    // Deliberately never freed: its thread may still wait for work while the process ends.
    static auto* thread = new CommandThread();
    return *thread;
}

} // namespace

void post_command(std::function<void()> work)
{
    command_thread().post(std::move(work));
}

void wait_for_commands()
{
    command_thread().wait_until_idle();
}

void wait_for_tasks()
{
    // A command may still hand a task over; once the commands are done no new task comes from them.
    wait_for_commands();
    auto& tasks = running_tasks();
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(tasks.mutex);
        tasks.idle.wait(lock, [&tasks] { return tasks.count == 0; });
        ended = tasks.take_ended();
    }
    // Their work is done: each ends at once, and has ended when its join returns.
    join_all(ended);
}

void dispatch(CommandEntry const& entry, Invocation&& invocation)
{
    post_command([&entry, invocation = std::move(invocation)]() mutable {
        if (entry.mode != CommandMode::Task) {
            entry.run(entry.name, invocation);
            return;
        }
        // A task is handed over in its turn, so that it sees every write the page asked for before it;
        // it decodes its own arguments, so its decoding failures, too, are answered from the task.
        spawn_task(
            [&entry, invocation = std::move(invocation)]() mutable { entry.run(entry.name, invocation); });
    });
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
