#include "lib/startup.hpp"

#include "bootstrap/bootstrap_file.hpp"
#include "bridge/dispatcher.hpp"
#include "core/data_folder.hpp"
#include "core/data_folder_lock.hpp"
#include "core/file_io.hpp"
#include "db/database.hpp"
#include "commands/app/splash.hpp"
#include "commands/reports/pdf_export.hpp"
#include "logging/logger.hpp"
#include "state/app_state.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>

namespace orvanta {
namespace {

void write_stderr_line(std::string const& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

struct ContextJob {
    Platform* platform = nullptr;
    std::optional<AppContext> context;
    std::optional<std::string> failure;
};

void* build_context_thread(void* argument)
{
    auto* job = static_cast<ContextJob*>(argument);
    pthread_setname_np(pthread_self(), "gen-app-context");
    job->failure = catch_unrecoverable([job] { job->context = job->platform->build_app_context(); });
    return nullptr;
}

// Builds the shell's configuration on a thread with an 8 MiB stack and waits for it.
ContextJob build_context_on_own_thread(Platform& platform)
{
    ContextJob job;
    job.platform = &platform;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u * 1024u * 1024u);
    pthread_t thread;
    int const created = pthread_create(&thread, &attributes, build_context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return job;
}

struct HeldFolder {
    std::optional<DataFolderLock> lock;
    std::optional<int> error; // the exit code when the lock is not ours
    explicit operator bool() const { return lock.has_value(); }
};

// Takes the data folder's lock, or hands the start over to the copy that holds it: that one brings its
// window forward and this one ends. A copy that holds the lock but takes no request is on its way out (a
// restart ends the old process just after starting the new one) or still starting, so this one waits
// for it a while before giving up.
HeldFolder hold_data_folder(Platform& platform, std::filesystem::path const& data_folder)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto lock = DataFolderLock::try_acquire(data_folder);
        if (!lock) {
            write_stderr_line("Failed to lock data directory " + data_folder.string() + ": " +
                              lock.error().detail);
            platform.show_fatal_error(lock.error().message);
            return {std::nullopt, exit_code_failure};
        }
        if (lock.value())
            return {std::move(lock).value(), std::nullopt};
        if (platform.wake_running_copy(data_folder)) {
            write_stderr_line(std::string("[STARTUP] ") + already_running_text +
                              "; its window was brought forward");
            return {std::nullopt, 0};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    write_stderr_line(std::string(already_running_text) + ": " + data_folder.string());
    platform.show_fatal_error(std::string(already_running_text) + ".");
    return {std::nullopt, exit_code_failure};
}

} // namespace

void ignore_file_size_signal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

bool database_file_is_new(std::filesystem::path const& path)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return error || size == 0;
}

void remove_what_ended_processes_left()
{
    remove_what_ended_exports_left();
    if (auto const removed = remove_unfinished_writes(); removed > 0)
        log_event(LogLevel::Info, target_lib, "Removed the temporary files of exports that ended unfinished",
                  {field("count", removed)});
}

int run(Platform& platform)
{
    // Keys live in this process's memory: no core dumps.
    struct rlimit no_core {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);

    auto const data_folder = app_data_folder();
    if (auto created = create_private_directories(data_folder); !created) {
        write_stderr_line("Failed to create data directory " + data_folder.string() + ": " +
                          created.error().message);
        platform.show_fatal_error("OrvantaReport could not create its data directory.\n"
                                  "Please check file permissions and try again.");
        return exit_code_failure;
    }
    write_stderr_line("[STARTUP] Data directory ready: " + data_folder.string());

    // Before anything reads or writes the folder's files. Held until the process ends.
    auto held = hold_data_folder(platform, data_folder);
    if (!held)
        return *held.error;

    init_logging();
    write_stderr_line("[STARTUP] Logging initialized");
    cleanup_old_logs();
    log_event(LogLevel::Info, target_lib, "OrvantaReport starting up");
    // A bootstrap write killed before its rename leaves its temporary file behind for good, holding the
    // key wrapped under a password that was never confirmed.
    if (auto const removed = remove_unfinished_bootstrap_writes(data_folder); removed > 0)
        log_event(LogLevel::Info, target_lib,
                  "Removed temporary bootstrap files left by an interrupted write",
                  {field("count", removed)});
    // An export killed or crashed leaves the report's plain copy, the browser's profile and its
    // temporary file beside the target behind.
    remove_what_ended_processes_left();

    auto const db_path = data_folder / "orvanta.db";
    bool const db_file_is_new = database_file_is_new(db_path);
    auto connection = Database::open_without_key(db_path);
    if (!connection) {
        log_event(LogLevel::Error, target_lib,
                  "Failed to open database " + log_quote(db_path.string()) + ": " +
                      connection.error().message);
        platform.show_fatal_error("OrvantaReport could not open its database.\n"
                                  "The file may be locked or corrupted.\n\nSee logs for details.");
        return exit_code_failure;
    }
    log_event(LogLevel::Info, target_lib, "Database opened: " + log_quote(db_path.string()));

    auto app_state = std::make_shared<AppState>(std::move(connection).value(), db_file_is_new);
    log_event(LogLevel::Info, target_lib,
              std::string("AppState created (db_file_is_new=") + (db_file_is_new ? "true" : "false") + ")");

    auto splash = std::make_shared<SplashControl>();
    auto ready_for_setup = splash->ready;

    auto builder = platform.make_shell_builder();
    for (char const* plugin : {"opener", "dialog", "updater", "process"})
        builder->add_plugin(plugin);
    builder->states().manage(app_state);
    builder->states().manage(splash);
    builder->set_setup_hook(
        [ready_for_setup](std::shared_ptr<AppHandle> const& app) { setup_app(app, ready_for_setup); });
    builder->set_invoke_handler(invoke_handler);

    log_event(LogLevel::Info, target_lib, "Starting the " + platform.shell_name() + " runtime");

    auto job = build_context_on_own_thread(platform);
    if (job.failure) {
        write_stderr_line("Creating the generated shell context failed: " + *job.failure);
        return exit_code_context_panic;
    }

    auto app = builder->build(std::move(*job.context));
    if (!app) {
        log_event(LogLevel::Error, target_lib,
                  "Error while running the " + platform.shell_name() +
                      " application: " + app.error().message);
        platform.show_fatal_error("OrvantaReport failed to start.\nPlease check the logs for details.");
        return exit_code_failure;
    }
    return app.value()->run();
}

} // namespace orvanta
