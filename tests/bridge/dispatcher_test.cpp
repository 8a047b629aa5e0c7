#include "bridge/dispatcher.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace orvanta;
using nlohmann::json;

namespace {

// Collects answers from any thread and lets a test wait for them.
class Answers final : public Responder {
public:
    void resolve(std::string json_text) override { add("ok " + json_text); }
    void reject(std::string json_value_text) override { add("err " + json_value_text); }
    std::vector<std::string> wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= count; });
        return answers_;
    }

private:
    void add(std::string answer)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        arrived_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> answers_;
};

Invocation make_invocation(std::string name, json payload, std::shared_ptr<Answers> const& answers,
                           StateRegistry const* states = nullptr)
{
    Invocation invocation;
    invocation.command = std::move(name);
    invocation.payload = std::move(payload);
    invocation.reply = std::make_shared<Reply>(answers);
    invocation.states = states;
    return invocation;
}

// Holds back the tasks that ask for it until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Gate 1 holds the first task until every other has answered, gate 2 the second until the
// synchronous call has.
Gate slow_task_gates[2];

struct SlowArgs {
    std::string label;
    std::int64_t gate = 0; // 0: not held
    static constexpr auto fields = std::tuple{arg("label", &SlowArgs::label), arg("gate", &SlowArgs::gate)};
};

std::string slow_task(SlowArgs const& args)
{
    if (args.gate > 0)
        slow_task_gates[args.gate - 1].pass();
    return args.label;
}

std::string quick_sync()
{
    return "sync";
}

std::thread::id test_thread;

// Gate 1 holds the first command until the test has handed over every other.
Gate step_gates[1];
std::mutex step_threads_mutex;
std::vector<std::thread::id> step_threads;

// Notes the thread it ran on.
std::string step_on_thread(SlowArgs const& args)
{
    if (args.gate > 0)
        step_gates[args.gate - 1].pass();
    std::lock_guard const guard(step_threads_mutex);
    step_threads.push_back(std::this_thread::get_id());
    return args.label;
}

std::string panics_in_a_body()
{
    panic("broken invariant");
}

// Takes the database lock and fails with an unrecoverable error while holding it.
Result<void> fails_holding_the_database(AppState& state)
{
    auto db = TRY(state.db.lock());
    panic("broken invariant");
}

Result<std::string> uses_the_database(AppState& state)
{
    auto db = TRY(state.db.lock());
    return std::string("used");
}

} // namespace

TEST(Dispatcher, NamesMatchWholeAndByteForByte)
{
    for (char const* name :
         {"Get_Clients", "get_clients ", "", "LOG_FRONTEND_EVENT", "log_frontend_event\n"}) {
        SCOPED_TRACE(name);
        auto answers = std::make_shared<Answers>();
        EXPECT_FALSE(invoke_handler(make_invocation(name, json::object(), answers)));
    }
    ASSERT_NE(find_command("log_frontend_event"), nullptr);
}

TEST(Dispatcher, TasksDecodeOnTheirOwnThreadAndMayAnswerOutOfOrder)
{
    static constexpr auto task = command<&slow_task>("slow_task", CommandMode::Task);
    static constexpr auto sync = command<&quick_sync>("quick_sync");
    auto answers = std::make_shared<Answers>();

    dispatch(task, make_invocation("slow_task", json{{"label", "first"}, {"gate", 1}}, answers));
    dispatch(task, make_invocation("slow_task", json{{"label", "second"}, {"gate", 2}}, answers));
    dispatch(sync, make_invocation("quick_sync", json::object(), answers));
    // Both tasks wait at their gates, yet the command handed over after them answers.
    EXPECT_EQ(answers->wait_for(1), std::vector<std::string>{"ok \"sync\""});
    slow_task_gates[1].open();
    // A task with a missing key is still handed over, and rejected from the task.
    dispatch(task, make_invocation("slow_task", json{{"gate", 0}}, answers));

    // The first task answers only once every other has: it runs on a thread of its own.
    answers->wait_for(3);
    slow_task_gates[0].open();
    auto const all = answers->wait_for(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), "ok \"sync\"");
    EXPECT_EQ(all.back(), "ok \"first\"");
    EXPECT_NE(
        std::find(all.begin(), all.end(),
                  "err " + json("invalid args `label` for command `slow_task`: command slow_task missing "
                                "required key label")
                               .dump()),
        all.end());
}

// The page's calls run on the command thread, one after another in the order they came, whatever each
// one's outcome (an answer, a decoding failure, an unrecoverable error in its body); the caller is never
// held: it goes on while the first call still waits at its gate. What is posted behind them runs once
// they have all answered.
TEST(Dispatcher, CommandsRunOneByOneOnTheCommandThreadInTheirOrder)
{
    static constexpr auto step = command<&step_on_thread>("step_on_thread");
    static constexpr auto failing = command<&panics_in_a_body>("panics_in_a_body");
    test_thread = std::this_thread::get_id();
    auto answers = std::make_shared<Answers>();
    auto previous = take_panic_hook();
    set_panic_hook([](PanicInfo const&) {});

    dispatch(step, make_invocation("step_on_thread", json{{"label", "1"}, {"gate", 1}}, answers));
    dispatch(step, make_invocation("step_on_thread", json{{"label", "2"}, {"gate", 0}}, answers));
    dispatch(failing, make_invocation("panics_in_a_body", json::object(), answers));
    dispatch(step, make_invocation("step_on_thread", json{{"gate", 0}}, answers));
    dispatch(step, make_invocation("step_on_thread", json{{"label", "5"}, {"gate", 0}}, answers));
    std::atomic<std::size_t> answered_before_mark{0};
    post_command([&] { answered_before_mark = answers->wait_for(0).size(); });
    EXPECT_TRUE(answers->wait_for(0).empty()); // the first call still waits at its gate
    step_gates[0].open();

    auto const all = answers->wait_for(5);
    wait_for_commands();
    set_panic_hook(previous);
    EXPECT_EQ(all, (std::vector<std::string>{
                       "ok \"1\"",
                       "ok \"2\"",
                       "err " + json("Command panics_in_a_body failed: broken invariant").dump(),
                       "err " + json("invalid args `label` for command `step_on_thread`: command "
                                     "step_on_thread missing required key label")
                                    .dump(),
                       "ok \"5\"",
                   }));
    EXPECT_EQ(answered_before_mark, 5u);
    std::lock_guard const guard(step_threads_mutex);
    ASSERT_EQ(step_threads.size(), 3u);
    for (auto const id : step_threads) {
        EXPECT_NE(id, test_thread);
        EXPECT_EQ(id, step_threads.front());
    }
}

// A task has answered long before its thread lets go of what it held (a connection, the invocation);
// a process that ends after its answers waits for that too.
TEST(Dispatcher, WaitingForTasksWaitsUntilWhatTheyHeldIsReleased)
{
    struct SlowToRelease {
        std::atomic<bool>* released;
        ~SlowToRelease()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *released = true;
        }
    };
    std::atomic<bool> released{false};
    std::atomic<bool> ran{false};
    auto held = std::make_shared<SlowToRelease>(&released);
    spawn_task([held = std::move(held), &ran] { ran = true; });
    wait_for_tasks();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(released);
    wait_for_tasks(); // with nothing running it returns at once
}

// Nor does it end before the threads themselves: a thread takes apart what it kept for itself alone (a
// TLS library's per-thread state) after its work, and that must not meet the end of the process.
TEST(Dispatcher, WaitingForTasksWaitsUntilTheirThreadsHaveEnded)
{
    static std::atomic<int> threads_ended{0};
    struct ThreadState {
        ~ThreadState()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++threads_ended;
        }
    };
    for (int i = 0; i < 3; ++i)
        spawn_task([] {
            thread_local ThreadState state;
            (void)state;
        });
    wait_for_tasks();
    EXPECT_EQ(threads_ended, 3);
}

TEST(Dispatcher, AnUnrecoverableErrorInABodyAnswersAndPoisonsTheDatabaseLock)
{
    orvanta::testing::TempDir temp;
    auto db = Database::open(temp / "orvanta.db");
    ASSERT_TRUE(db.ok());
    StateRegistry states;
    states.manage(std::make_shared<AppState>(std::move(db).value(), true));

    std::vector<std::string> hooked;
    auto previous = take_panic_hook();
    set_panic_hook([&](PanicInfo const& info) { hooked.push_back(info.payload.value_or("unknown panic")); });

    static constexpr auto failing = command<&fails_holding_the_database>("fails_holding_the_database");
    static constexpr auto using_db = command<&uses_the_database>("uses_the_database");
    auto answers = std::make_shared<Answers>();
    dispatch(failing, make_invocation("fails_holding_the_database", json::object(), answers, &states));
    dispatch(using_db, make_invocation("uses_the_database", json::object(), answers, &states));
    auto const all = answers->wait_for(2);
    set_panic_hook(previous);

    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "err " + json("Command fails_holding_the_database failed: broken invariant").dump());
    EXPECT_EQ(all[1], "err \"poisoned lock: another task failed inside\"");
    EXPECT_EQ(hooked, std::vector<std::string>{"broken invariant"});
}
