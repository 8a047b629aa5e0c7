#include "bridge/dispatcher.hpp"
#include "support/recording_desktop.hpp"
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

// Which thread the body ran on.
std::string names_its_thread()
{
    return std::this_thread::get_id() == test_thread ? "caller's" : "another";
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
    slow_task_gates[1].open();
    // A task with a missing key is still handed over, and rejected from the task.
    dispatch(task, make_invocation("slow_task", json{{"gate", 0}}, answers));

    // The first task answers only once every other has: it runs on a thread of its own.
    answers->wait_for(3);
    slow_task_gates[0].open();
    auto const all = answers->wait_for(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), "ok \"sync\""); // answered inside the call, before any task
    EXPECT_EQ(all.back(), "ok \"first\"");
    EXPECT_NE(
        std::find(all.begin(), all.end(),
                  "err " + json("invalid args `label` for command `slow_task`: command slow_task missing "
                                "required key label")
                               .dump()),
        all.end());
}

// A long command is answered before the call returns, like a synchronous one; with an application
// it runs through the application's event-loop runner, without one (orvanta-invoke) on the caller.
TEST(Dispatcher, ALongCommandRunsBesideTheEventLoopAndIsAnsweredWithinTheCall)
{
    static constexpr auto long_command = command<&names_its_thread>("names_its_thread", CommandMode::Long);
    test_thread = std::this_thread::get_id();
    auto const app = std::make_shared<orvanta::testing::RecordingDesktop>();
    for (auto const& [handle, ran_on] : {std::pair{std::shared_ptr<AppHandle>(app), "another"},
                                         std::pair{std::shared_ptr<AppHandle>(), "caller's"}}) {
        auto answers = std::make_shared<Answers>();
        auto invocation = make_invocation("names_its_thread", json::object(), answers);
        invocation.app = handle;
        dispatch(long_command, std::move(invocation));
        EXPECT_EQ(answers->wait_for(0), std::vector<std::string>{"ok \"" + std::string(ran_on) + "\""});
    }
    EXPECT_EQ(app->runs_beside_event_loop, 1);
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
    set_panic_hook(previous);

    auto const all = answers->wait_for(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "err " + json("Command fails_holding_the_database failed: broken invariant").dump());
    EXPECT_EQ(all[1], "err \"poisoned lock: another task failed inside\"");
    EXPECT_EQ(hooked, std::vector<std::string>{"broken invariant"});
}
