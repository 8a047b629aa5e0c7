/*
 * Runs the updater and resource operations through run_shell_operation and compares the JSON text
 * that comes back. Each call hands over a Reply around a Recorder, whose promise carries the
 * answer to the waiting test from whichever thread gives it. The fixture has no update endpoint
 * and runs background work in place, so its tests can count what was started. The loopback test
 * instead checks for, downloads and installs an update from a local HTTPS server.
 */
#include "shell/shell_operations.hpp"
#include "support/temp_dir.hpp"
#include "updater/updater_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace orvanta;
namespace ot = orvanta::testing;

namespace {

// ok tells resolve from reject. text is the JSON as it was given, so a refusal keeps its quotes:
// "\"The update handle 7 is not open.\"".
struct Answer {
    bool ok = false;
    std::string text;
};

// Keeps the one answer a call gives, from whichever thread gives it.
class Recorder final : public Responder {
public:
    // A promise takes one value and throws on a second, so a call that answered twice would not go
    // unnoticed.
    void resolve(std::string json_text) override { answer_.set_value({true, std::move(json_text)}); }
    void reject(std::string json_value_text) override
    {
        answer_.set_value({false, std::move(json_value_text)});
    }
    // To be called once for each recorder, since a promise hands out its future only once.
    std::future<Answer> future() { return answer_.get_future(); }

private:
    std::promise<Answer> answer_;
};

// Runs one operation and waits up to 10 seconds, so an operation that never answers gives a failed
// "no answer" instead of hanging the test.
Answer call(ShellServices const& services, std::string const& operation, nlohmann::json const& args)
{
    // Held here during the wait, so the promise outlives any Reply that is dropped and the future
    // cannot end as a broken promise.
    auto recorder = std::make_shared<Recorder>();
    auto answer = recorder->future();
    run_shell_operation(services, operation, args, std::make_shared<Reply>(recorder));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return {false, "no answer"};
    return answer.get();
}

// A build made without an update endpoint, with the blocking work counted and run in place.
struct UpdaterOperations : ::testing::Test {
    void SetUp() override
    {
        services.updater = std::make_shared<updater::Updater>(updater::built_in_updater_settings("0.2.9"));
        // GTEST_SKIP returns from SetUp and the test body does not run, so the callbacks below may
        // stay unset.
        if (services.updater->enabled())
            GTEST_SKIP() << "this build has an update endpoint";
        // The work is finished before this returns, so a test can read the counters after the call
        // without a lock.
        services.run_in_background = [this](std::function<void()> work) {
            ++background_runs;
            work();
        };
        services.send_update_progress = [this](std::uint32_t, std::string event) {
            progress.push_back(std::move(event));
        };
        services.update_installed = [this](std::filesystem::path const&) { ++installs; };
    }

    ShellServices services;
    int background_runs = 0;
    int installs = 0;
    std::vector<std::string> progress;
};

} // namespace

TEST_F(UpdaterOperations, CheckWithoutEndpointAnswersNullOffTheMainLoop)
{
    auto const answer = call(services, "plugin:updater|check", nlohmann::json::object());
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "null");
    // The check went to the background even though there was no endpoint to ask.
    EXPECT_EQ(background_runs, 1);

    // Without a worker of the caller's, the check gets a thread of its own and still answers.
    services.run_in_background = nullptr;
    auto const threaded = call(services, "plugin:updater|check", nlohmann::json::object());
    EXPECT_TRUE(threaded.ok);
    EXPECT_EQ(threaded.text, "null");

    // Having no updater at all also reads as no update, not as an error.
    services.updater = nullptr;
    EXPECT_EQ(call(services, "plugin:updater|check", nlohmann::json::object()).text, "null");
}

// A check asked for while one runs (the user back on the card, the frame's own check) takes no thread
// or connection of its own: it gets the running check's answer.
TEST_F(UpdaterOperations, OneCheckRunsForEveryCallerWhileItLasts)
{
    std::vector<std::function<void()>> waiting;
    // Keeps the work instead of running it, so the first check is still open when the second and
    // third calls arrive.
    services.run_in_background = [&](std::function<void()> work) { waiting.push_back(std::move(work)); };
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 3; ++i) {
        auto recorder = std::make_shared<Recorder>();
        answers.push_back(recorder->future());
        run_shell_operation(services, "plugin:updater|check", nlohmann::json::object(),
                            std::make_shared<Reply>(recorder));
    }
    // Three calls, one job: running it once has to answer all three.
    ASSERT_EQ(waiting.size(), 1u);
    waiting.front()();
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get().text, "null");
    }

    // The next one starts afresh.
    auto const again = std::make_shared<Recorder>();
    run_shell_operation(services, "plugin:updater|check", nlohmann::json::object(),
                        std::make_shared<Reply>(again));
    // The first job is done, so this call queues a second one. It is never run, so nothing waits
    // for its answer.
    EXPECT_EQ(waiting.size(), 2u);
}

TEST_F(UpdaterOperations, CancelAnswersNullAndRefusesAHandleThatIsNone)
{
    // With no rid, or with a number that is not open, there is nothing to stop and cancel still
    // succeeds. Only a rid of the wrong type is refused.
    EXPECT_EQ(call(services, "plugin:updater|cancel", nlohmann::json::object()).text, "null");
    EXPECT_EQ(call(services, "plugin:updater|cancel", {{"rid", 7}}).text, "null");
    auto const odd = call(services, "plugin:updater|cancel", {{"rid", "7"}});
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.text, "\"invalid args `rid` for command `cancel`: expected a resource id\"");
}

TEST_F(UpdaterOperations, UnknownHandlesAreRefusedInTheUpdatersWords)
{
    for (auto const* operation : {"plugin:updater|download_and_install", "plugin:resources|close"}) {
        SCOPED_TRACE(operation);
        auto const answer = call(services, operation, {{"rid", 7}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "\"The update handle 7 is not open.\"");
    }
    // A refused handle must leave no trace: no progress event and no recorded install.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(installs, 0);

    // The same words without an updater at all.
    services.updater = nullptr;
    EXPECT_EQ(call(services, "plugin:updater|download_and_install", {{"rid", 7}}).text,
              "\"The update handle 7 is not open.\"");
}

TEST_F(UpdaterOperations, HandlesMustBeUnsigned32BitNumbers)
{
    struct Case {
        char const* operation;
        char const* name;
        nlohmann::json args;
    };
    // 4294967296 is 2 to the power 32, one more than 32 bits hold; cut down to 32 bits it would
    // become handle 0. A missing rid, a negative number, text, a fraction and null are refused in
    // the same words.
    Case const cases[] = {
        {"plugin:updater|download_and_install", "download_and_install", nlohmann::json::object()},
        {"plugin:updater|download_and_install", "download_and_install", {{"rid", -1}}},
        {"plugin:updater|download_and_install", "download_and_install", {{"rid", 4294967296ULL}}},
        {"plugin:updater|download_and_install", "download_and_install", {{"rid", "7"}}},
        {"plugin:resources|close", "close", {{"rid", 1.5}}},
        {"plugin:resources|close", "close", {{"rid", nullptr}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto const answer = call(services, c.operation, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text,
                  "\"invalid args `rid` for command `" + std::string(c.name) + "`: expected a resource id\"");
    }
    // The arguments are checked before any work is handed to the background.
    EXPECT_EQ(background_runs, 0);
}

TEST_F(UpdaterOperations, OtherHandlesAreClosedByTheShell)
{
    // Stands in for a holder of other resources: it knows handle 9 and fails for the rest. Its own
    // error text does not reach the page, which hears the updater's words for handle 10.
    services.close_resource = [](std::uint32_t rid) -> Result<void> {
        if (rid == 9)
            return {};
        return Error("resource id " + std::to_string(rid) + " is invalid");
    };
    auto const closed = call(services, "plugin:resources|close", {{"rid", 9}});
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.text, "null");
    // Held by nobody: the page hears the updater's refusal, since update handles are what it closes.
    EXPECT_EQ(call(services, "plugin:resources|close", {{"rid", 10}}).text,
              "\"The update handle 10 is not open.\"");
}

// The whole road over a local HTTPS server: the page's check, the install with its progress in
// order before the answer, and the path a restart must start.
TEST(UpdaterOperationsLoopback, InstallReportsProgressInOrderAndRecordsTheProgram)
{
    namespace fs = std::filesystem;
    ot::TempDir folder;
    auto const certificates = ot::make_test_certificates(folder / "tls");
    auto const key = ot::make_minisign_key(folder / "keys", "trusted");
    std::string const program(64 * 1024, 'n');
    ot::write_file(folder / "www" / "pkg" / "new-program", program);
    // The file has to be written before it is signed, and it must not change afterwards, because
    // the signature covers these bytes.
    auto const signature = key.sign(folder / "www" / "pkg" / "new-program");
    ot::LoopbackHttpsServer server(folder.path(), folder / "www", certificates);
    // Version 0.3.0 is above the 0.2.9 set below, so the check finds an update. The entry is keyed
    // by the target of the machine running the test.
    nlohmann::json const manifest = {
        {"version", "0.3.0"},
        {"platforms",
         {{updater::this_platform_target(),
           {{"url", server.url("/pkg/new-program")}, {"signature", signature}}}}}};
    // Written after the server has started, because the manifest contains the server's URL, and
    // before the first check asks for it.
    ot::write_file(folder / "www" / "updates" / "latest.json", manifest.dump());

    auto const installed_program = folder / "bin" / "orvanta-report";
    ot::write_file(installed_program, "#!/bin/sh\necho old program\n");
    fs::permissions(installed_program, fs::perms(0755));

    updater::UpdaterSettings settings;
    settings.endpoint = server.url("/updates/latest.json");
    settings.public_key = key.public_base64;
    settings.current_version = "0.2.9";
    // The server's certificate comes from the test's own authority, so the client has to be told
    // to accept that authority.
    settings.fetch.ca_file = certificates.ca;
    settings.fetch.connect_timeout = std::chrono::seconds(5);
    settings.check_bound = std::chrono::seconds(30);
    // 64 KiB at 8 KiB a second after 10 s: the page hears a bound of 18 s.
    settings.download_floor = std::chrono::seconds(10);
    settings.download_rate = 8192;
    settings.executable = installed_program;

    ShellServices services;
    services.updater = std::make_shared<updater::Updater>(settings);
    // run_in_background is left unset here, so the callbacks may run on another thread. This mutex
    // guards both progress and recorded.
    std::mutex mutex;
    std::vector<std::string> progress;
    std::optional<fs::path> recorded;
    services.send_update_progress = [&](std::uint32_t, std::string event) {
        std::lock_guard lock(mutex);
        progress.push_back(std::move(event));
    };
    services.update_installed = [&](fs::path const& path) {
        std::lock_guard lock(mutex);
        recorded = path;
    };

    auto const checked = call(services, "plugin:updater|check", nlohmann::json::object());
    ASSERT_TRUE(checked.ok) << checked.text;
    auto const handle = nlohmann::json::parse(checked.text);
    ASSERT_TRUE(handle.is_object());
    EXPECT_EQ(handle.value("version", ""), "0.3.0");

    // The rid as the page sends it: parsed from text, so an unsigned number.
    auto const args = nlohmann::json::parse("{\"rid\":" + handle.at("rid").dump() + "}");
    auto const answer = call(services, "plugin:updater|download_and_install", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");

    // Held to the end of the test, so an operation called below must not wait for either callback.
    std::lock_guard lock(mutex);
    // At least the start, one chunk and the finish.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(
        nlohmann::json::parse(progress.front()),
        nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":65536,"boundSeconds":18}})"));
    EXPECT_EQ(nlohmann::json::parse(progress.back()), nlohmann::json::parse(R"({"event":"Finished"})"));
    std::uint64_t received = 0;
    // Skips the first and last events, which were compared above. The number of chunks is left
    // open; only their sum has to reach 65536 bytes.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        auto const event = nlohmann::json::parse(progress[i]);
        EXPECT_EQ(event.at("event"), "Progress");
        received += event.at("data").at("chunkLength").get<std::uint64_t>();
    }
    EXPECT_EQ(received, program.size());
    // The recorded path has its symbolic links resolved, so the expected one is made canonical
    // too; a temporary folder may itself lie behind a link.
    EXPECT_EQ(recorded, fs::canonical(installed_program));
    // The new bytes must stand at the old program's path, since that is the path a restart starts.
    EXPECT_EQ(ot::read_text_file(installed_program), program);

    // The page releases the handle once it is done with it.
    EXPECT_TRUE(call(services, "plugin:resources|close", args).ok);
}
