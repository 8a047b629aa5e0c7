// orvanta-invoke: runs page commands without a window. Reads one JSON object per line on standard
// input, {"cmd": NAME, "args": VALUE}, and writes one line per answer, {"ok": VALUE} or {"err": TEXT},
// in the order the answers arrive. It uses the real dispatcher and the real application state over the
// data folder that XDG_DATA_HOME points to.
//
//   orvanta-invoke [--save-path PATH] [--desktop-log FILE]
//   orvanta-invoke --list
//   orvanta-invoke --records
//
// The back end's save dialog answers with PATH, or as cancelled without it. `--list` prints the
// command table, one command a line: `NAME MODE RESULT KEY:KIND ...`, with the mode `sync` or `task`,
// the result kind, and the argument keys in parameter order with their kinds (see CommandSignature);
// the page's declarations are checked against it. `--records` prints, one JSON command a line, the
// keys of the record it answers (of each element for a list): `NAME PATH ...`, each path a key or, for
// a key that holds a record, `key.sub`, with `*` for the keys of a map, in byte order (see
// RecordShape); the page's record declarations are checked against it.
//
// With --desktop-log, what the commands hand to the desktop (a URI to open, a file to show in the file
// manager) is appended to FILE, one line each ("open URI", "reveal PATH"), and succeeds; without it
// the desktop refuses.

#include "bridge/dispatcher.hpp"
#include "bridge/request_nesting.hpp"
#include "core/compact_json.hpp"
#include "core/data_folder.hpp"
#include "core/data_folder_lock.hpp"
#include "db/database.hpp"
#include "commands/app/splash.hpp"
#include "commands/reports/pdf_export.hpp"
#include "lib/startup.hpp"
#include "logging/logger.hpp"
#include "state/app_state.hpp"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

using namespace orvanta;

namespace {

class Output {
public:
    void write(std::string const& line)
    {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void expect_answer()
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    void answered()
    {
        std::lock_guard lock(mutex_);
        --pending_;
        done_.notify_all();
    }
    void wait_for_all()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int pending_ = 0;
};

class LineResponder final : public Responder {
public:
    explicit LineResponder(Output& out) : out_(out) {}
    void resolve(std::string json_text) override { finish("{\"ok\":" + json_text + "}"); }
    void reject(std::string json_value_text) override { finish("{\"err\":" + json_value_text + "}"); }

private:
    void finish(std::string const& line)
    {
        out_.write(line);
        out_.answered();
    }
    Output& out_;
};

// No windows; the save dialog answers as the command line says, and the desktop is a log file.
class HeadlessApp final : public AppHandle {
public:
    HeadlessApp(std::optional<std::filesystem::path> save_path,
                std::optional<std::filesystem::path> desktop_log)
        : save_path_(std::move(save_path)), desktop_log_(std::move(desktop_log))
    {
    }
    bool has_window(std::string const&) override { return false; }
    void show_window(std::string const&) override {}
    void focus_window(std::string const&) override {}
    void close_window(std::string const&) override {}
    void set_window_icon(std::string const&, RgbaImage const&) override {}
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const&) override { return save_path_; }

    Result<void> open_uri(std::string const& uri) override
    {
        return desktop_log_ ? record("open " + uri) : AppHandle::open_uri(uri);
    }
    Result<void> reveal_path(std::filesystem::path const& path) override
    {
        return desktop_log_ ? record("reveal " + path.string()) : AppHandle::reveal_path(path);
    }

private:
    Result<void> record(std::string const& line)
    {
        std::lock_guard lock(mutex_);
        std::ofstream log(*desktop_log_, std::ios::app | std::ios::binary);
        log << line << '\n';
        if (!log.flush())
            return Error("cannot write " + desktop_log_->string());
        return {};
    }

    std::optional<std::filesystem::path> save_path_;
    std::optional<std::filesystem::path> desktop_log_;
    std::mutex mutex_;
};

std::string json_string(std::string const& text)
{
    return to_compact_json(nlohmann::json(text));
}

void print_command_table()
{
    for (auto const& entry : command_table()) {
        auto const signature = entry.signature();
        std::string line(entry.name);
        line += entry.mode == CommandMode::Task ? " task " : " sync ";
        line += signature.result;
        for (auto const& argument : signature.arguments) {
            line += ' ';
            line += argument.key;
            line += ':';
            line += argument.kind;
        }
        std::puts(line.c_str());
    }
}

void print_record_table()
{
    for (auto const& entry : command_table()) {
        if (entry.record == nullptr)
            continue;
        std::string line(entry.name);
        for (auto const& path : entry.record->paths()) {
            line += ' ';
            line += path;
        }
        std::puts(line.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does: a write past the file size limit fails instead of ending the process.
    ignore_file_size_signal();
    std::optional<std::filesystem::path> save_path;
    std::optional<std::filesystem::path> desktop_log;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--list" && argc == 2) {
            print_command_table();
            return 0;
        }
        if (option == "--records" && argc == 2) {
            print_record_table();
            return 0;
        }
        if (option == "--save-path" && i + 1 < argc) {
            save_path = argv[++i];
        } else if (option == "--desktop-log" && i + 1 < argc) {
            desktop_log = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: orvanta-invoke [--save-path PATH] [--desktop-log FILE] < requests.jsonl\n"
                         "       orvanta-invoke --list\n"
                         "       orvanta-invoke --records\n");
            return 2;
        }
    }

    auto const data_folder = app_data_folder();
    if (auto created = create_private_directories(data_folder); !created) {
        std::fprintf(stderr, "orvanta-invoke: cannot create %s: %s\n", data_folder.c_str(),
                     created.error().message.c_str());
        return 1;
    }
    // The program's own lock: two processes on one database undo each other's writes.
    auto lock = DataFolderLock::try_acquire(data_folder);
    if (!lock || !lock.value()) {
        std::fprintf(stderr, "orvanta-invoke: %s: %s\n",
                     lock ? already_running_text : lock.error().message.c_str(), data_folder.c_str());
        return 1;
    }
    init_logging();
    remove_what_ended_processes_left();
    auto const db_path = data_folder / "orvanta.db";
    bool const is_new = database_file_is_new(db_path);
    auto connection = Database::open_without_key(db_path);
    if (!connection) {
        std::fprintf(stderr, "orvanta-invoke: cannot open %s: %s\n", db_path.c_str(),
                     connection.error().message.c_str());
        return 1;
    }

    StateRegistry states;
    states.manage(std::make_shared<AppState>(std::move(connection).value(), is_new));
    states.manage(std::make_shared<SplashControl>());
    auto app = std::make_shared<HeadlessApp>(save_path, desktop_log);

    Output out;
    // The tool's own answers (a line it cannot read, a name it does not know) take their turn behind
    // the commands before them, on the command thread, so every answer comes in the order of the lines.
    auto const answer_in_turn = [&out](std::string text) {
        post_command([&out, text = std::move(text)] {
            out.write(text);
            out.answered();
        });
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        out.expect_answer();
        // Refused before any JSON value exists: a deep value would overflow the stack when copied.
        if (request_nesting_exceeds(line)) {
            answer_in_turn("{\"err\":" + json_string(request_too_deep_text()) + "}");
            continue;
        }
        auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            answer_in_turn(
                "{\"err\":" + json_string("invalid request line: expected {\"cmd\": NAME, \"args\": VALUE}") +
                "}");
            continue;
        }
        Invocation invocation;
        invocation.command = request["cmd"].get<std::string>();
        invocation.payload = request.contains("args") ? request["args"] : nlohmann::json::object();
        invocation.reply = std::make_shared<Reply>(std::make_shared<LineResponder>(out));
        invocation.app = app;
        invocation.states = &states;

        std::string const name = invocation.command;
        if (!invoke_handler(std::move(invocation)))
            answer_in_turn("{\"err\":" + json_string("Command " + name + " not found") + "}");
    }
    out.wait_for_all();
    // An answered task may still be closing its connection; the process ends after it.
    wait_for_tasks();
    flush_logs();
    return 0;
}
