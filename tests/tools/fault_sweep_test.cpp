// Stops orvanta-invoke at every file-system call of one operation in turn (killed there, or the call
// refused as a full disk or a failing disk refuses it) and checks what the next start finds: the vault
// unlocks, the schema and the reference lists are whole (every screen's read answers), and the report
// history's rows and the reports folder agree, with nothing of the program's own left beside them.
//
// Every point runs in a data folder restored from a copy made once per worker, at the same path: the
// history rows hold absolute paths.

#include "support/invoke_session.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr char const* password = "correct horse battery";

struct Run {
    int exit_code = -1;
    std::vector<nlohmann::json> answers;
};

// One orvanta-invoke over `home`, preloaded with the fault library when `fault` is set.
Run invoke(fs::path const& home, std::vector<std::string> const& requests, std::string const& fault = "")
{
    std::string input;
    for (auto const& r : requests)
        input += r;
    std::string launcher = "env XDG_DATA_HOME=" + shell_quote(home.string()) + " ";
    if (!fault.empty())
        // The sanitizers' runtime then comes second; it still intercepts what it needs.
        launcher +=
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:exitcode=86 UBSAN_OPTIONS=exitcode=86 "
            "LD_PRELOAD=" +
            shell_quote(ORVANTA_FAULT_SHIM) + " " + fault + " ";
    auto const result =
        run_command_line(launcher + shell_quote(ORVANTA_INVOKE_BINARY) + " 2>/dev/null", input, home);
    Run run{result.exit_code, {}};
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        run.answers.push_back(nlohmann::json::parse(line, nullptr, false));
    return run;
}

fs::path data_folder(fs::path const& home)
{
    return home / "orvanta-report";
}

std::string unlock_request(fs::path const& home)
{
    bool const vault = fs::exists(data_folder(home) / "orvanta.bootstrap");
    return invoke_request(vault ? "unlock_with_password" : "create_bootstrap",
                          {{"masterPassword", password}});
}

nlohmann::json ok_json(nlohmann::json const& answer)
{
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_string())
        return nullptr;
    return nlohmann::json::parse(answer["ok"].get<std::string>(), nullptr, false);
}

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a check of the next start learns: the history's ids, or why the point did not hold.
struct Found {
    std::set<std::string> history_ids;
    std::string fault;
};

// The next start: unlock, every screen's first read, and the history against its folder.
Found next_start(fs::path const& home)
{
    std::vector<std::string> const reads = {
        "get_severity_levels",  "get_classification_markings",
        "get_report_templates", "get_dashboard_stats",
        "get_email_queue",      "get_clients",
        "get_library_findings", "get_settings",
        "get_report_history",
    };
    std::vector<std::string> requests = {unlock_request(home)};
    for (auto const& read : reads)
        requests.push_back(invoke_request(read));
    requests.push_back(invoke_request("get_triage_findings", {{"scanId", "none"}}));
    requests.push_back(invoke_request("get_findings", {{"scanId", "none"}}));
    auto const run = invoke(home, requests);
    Found found;
    if (run.exit_code != 0 || run.answers.size() != requests.size())
        return {{}, "the next start ended early"};
    if (!run.answers[0].contains("ok"))
        return {{}, "the unlock failed: " + run.answers[0].dump()};
    for (std::size_t i = 1; i < requests.size(); ++i)
        if (!run.answers[i].contains("ok"))
            return {{}, requests[i] + " failed: " + run.answers[i].dump()};

    auto const levels = ok_json(run.answers[1]);
    auto const markings = ok_json(run.answers[2]);
    auto const templates = ok_json(run.answers[3]);
    if (levels.size() != 5 || markings.size() != 8)
        return {{},
                "the reference lists are not whole: " + std::to_string(levels.size()) + " levels, " +
                    std::to_string(markings.size()) + " markings"};
    auto const builtin = std::count_if(templates.begin(), templates.end(),
                                       [](nlohmann::json const& t) { return t.value("isBuiltin", false); });
    if (builtin != 10)
        return {{}, std::to_string(builtin) + " built-in templates"};

    // Every row's file is there, and every file of the folder is a row's.
    std::set<std::string> named;
    for (auto const& entry : ok_json(run.answers[9])) {
        fs::path const file = entry.value("htmlPath", "");
        if (!fs::is_regular_file(file))
            return {{}, "a history entry without its file: " + file.string()};
        named.insert(file.filename().string());
        found.history_ids.insert(entry.value("id", ""));
    }
    auto const files = names_in(data_folder(home) / "reports");
    if (std::set<std::string>(files.begin(), files.end()) != named)
        return {{},
                "the reports folder holds " + std::to_string(files.size()) + " files for " +
                    std::to_string(named.size()) + " entries"};
    return found;
}

struct Operation {
    std::string name;
    // Run once per worker in its home, without faults.
    std::function<void(fs::path const& home)> set_up;
    // The operation's requests (the unlock they need included).
    std::function<std::vector<std::string>(fs::path const& home)> requests;
    // What else must hold after the next start; an empty text when it does.
    std::function<std::string(fs::path const& home, Found const& found)> check;
};

void copy_folder(fs::path const& from, fs::path const& to)
{
    std::error_code error;
    fs::remove_all(to, error);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

int count_points(Operation const& operation, fs::path const& home)
{
    auto const tally = home.parent_path() / "tally";
    auto const run = invoke(home, operation.requests(home),
                            "ORVANTA_FAULT_AT=0 ORVANTA_FAULT_TALLY=" + shell_quote(tally.string()));
    EXPECT_EQ(run.exit_code, 0);
    for (auto const& answer : run.answers)
        EXPECT_TRUE(answer.contains("ok")) << operation.name << ": " << answer.dump();
    return std::stoi(read_text_file(tally));
}

void sweep(Operation const& operation)
{
    unsigned const workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
    TempDir root;
    std::vector<fs::path> homes;
    for (unsigned w = 0; w < workers; ++w) {
        homes.push_back(root / ("w" + std::to_string(w)) / "home");
        fs::create_directories(homes.back());
        operation.set_up(homes.back());
        copy_folder(homes.back(), root / ("w" + std::to_string(w)) / "saved");
    }
    int const points = count_points(operation, homes[0]);
    ASSERT_GT(points, 0);
    copy_folder(root / "w0" / "saved", homes[0]);

    std::vector<std::string> const kinds = {"kill", "refuse"};
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers each process takes several times as long: every point is still stopped at,
    // by one kind in turn (a kill at the odd points, a refusal at the even ones).
    int const kinds_per_point = 1;
#else
    int const kinds_per_point = static_cast<int>(kinds.size());
#endif
    std::atomic<int> next{0};
    std::atomic<int> held{0};
    std::mutex failures_lock;
    std::vector<std::string> failures;
    int const stops = points * kinds_per_point;
    auto work = [&](unsigned w) {
        auto const& home = homes[w];
        auto const saved = root / ("w" + std::to_string(w)) / "saved";
        for (int stop = next++; stop < stops; stop = next++) {
            int const point = stop / kinds_per_point + 1;
            auto const& kind =
                kinds[static_cast<std::size_t>(kinds_per_point == 1 ? point - 1 : stop) % kinds.size()];
            copy_folder(saved, home);
            auto const faulted =
                invoke(home, operation.requests(home),
                       "ORVANTA_FAULT_AT=" + std::to_string(point) + " ORVANTA_FAULT_KIND=" + kind);
            std::string fault;
            // A refused call is answered (a start that cannot set up its folder exits with 1), never a
            // crash; a kill ends the process there.
            if (kind == "refuse" && faulted.exit_code != 0 && faulted.exit_code != 1)
                fault = "the process ended with " + std::to_string(faulted.exit_code);
            if (fault.empty()) {
                auto const found = next_start(home);
                fault = found.fault.empty() ? operation.check(home, found) : found.fault;
            }
            if (fault.empty()) {
                ++held;
                continue;
            }
            std::lock_guard guard(failures_lock);
            failures.push_back(kind + " at call " + std::to_string(point) + ": " + fault);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work, w);
    for (auto& thread : threads)
        thread.join();

    std::sort(failures.begin(), failures.end());
    std::string const figures = operation.name + ": " + std::to_string(points) + " points, " +
                                std::to_string(stops) + " stops, " + std::to_string(held.load()) + " held";
    std::printf("[ fault sweep ] %s\n", figures.c_str());
    ::testing::Test::RecordProperty("figures", figures);
    for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 20); ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_EQ(held.load(), stops) << figures;
}

std::string save_request(std::string const& name)
{
    return invoke_request("save_report_history", {{"name", name},
                                                  {"clientName", "Client"},
                                                  {"engagementName", "Engagement"},
                                                  {"scanName", "Scan"},
                                                  {"templateName", "Template"},
                                                  {"htmlContent", "<html><body>" + name + "</body></html>"}});
}

// Saves two reports; answers their ids.
std::vector<std::string> with_two_reports(fs::path const& home)
{
    auto const run = invoke(home, {invoke_request("create_bootstrap", {{"masterPassword", password}}),
                                   save_request("first"), save_request("second")});
    std::vector<std::string> ids;
    for (std::size_t i = 1; i < run.answers.size(); ++i)
        ids.push_back(ok_json(run.answers[i]).value("id", ""));
    EXPECT_EQ(ids.size(), 2u);
    return ids;
}

std::set<std::string> history_ids_in(fs::path const& home)
{
    std::set<std::string> ids;
    for (auto const& name : names_in(data_folder(home) / "reports"))
        if (name.size() == 41)
            ids.insert(name.substr(0, 36));
    return ids;
}

TEST(FaultSweep, FirstUnlock)
{
    sweep({"first unlock", [](fs::path const&) {},
           [](fs::path const&) {
               return std::vector<std::string>{
                   invoke_request("create_bootstrap", {{"masterPassword", password}})};
           },
           [](fs::path const&, Found const&) { return std::string(); }});
}

TEST(FaultSweep, ReportHistorySave)
{
    sweep({"report history save", [](fs::path const& home) { with_two_reports(home); },
           [](fs::path const&) {
               return std::vector<std::string>{
                   invoke_request("unlock_with_password", {{"masterPassword", password}}),
                   save_request("third")};
           },
           [](fs::path const&, Found const& found) {
               // The two earlier entries stay; the new one is there whole or not at all.
               return found.history_ids.size() == 2 || found.history_ids.size() == 3
                          ? std::string()
                          : std::to_string(found.history_ids.size()) + " entries";
           }});
}

TEST(FaultSweep, ReportHistoryDeleteAndClearAll)
{
    for (bool const clear_all : {false, true}) {
        sweep({clear_all ? "report history clear all" : "report history delete",
               [](fs::path const& home) { with_two_reports(home); },
               [clear_all](fs::path const& home) {
                   auto const ids = history_ids_in(home);
                   std::vector<std::string> requests{
                       invoke_request("unlock_with_password", {{"masterPassword", password}})};
                   if (clear_all)
                       requests.push_back(invoke_request("clear_all_report_history"));
                   else
                       requests.push_back(
                           invoke_request("delete_report_history", {{"historyId", *ids.begin()}}));
                   return requests;
               },
               [clear_all](fs::path const&, Found const& found) {
                   std::size_t const least = clear_all ? 0 : 1;
                   return found.history_ids.size() >= least && found.history_ids.size() <= 2
                              ? std::string()
                              : std::to_string(found.history_ids.size()) + " entries";
               }});
    }
}

TEST(FaultSweep, CsvExport)
{
    auto target = [](fs::path const& home) { return home / "exports" / "findings.csv"; };
    sweep({"CSV export",
           [&](fs::path const& home) {
               fs::create_directories(home / "exports");
               std::ofstream(target(home)) << "old\n";
               invoke(home, {invoke_request("create_bootstrap", {{"masterPassword", password}})});
           },
           [&](fs::path const& home) {
               return std::vector<std::string>{invoke_request(
                   "write_csv_export", {{"path", target(home).string()}, {"contents", "new\n"}})};
           },
           [&](fs::path const& home, Found const&) {
               // The next start has run: the user's file is old or new, and alone in its folder.
               auto const content = read_text_file(target(home));
               if (content != "old\n" && content != "new\n")
                   return "the target holds " + content;
               auto const names = names_in(home / "exports");
               if (names != std::vector<std::string>{"findings.csv"})
                   return std::to_string(names.size()) + " files beside the target";
               if (!names_in(data_folder(home) / "unfinished-writes").empty())
                   return std::string("a note of an unfinished write stayed");
               return std::string();
           }});
}

} // namespace
} // namespace orvanta::testing
