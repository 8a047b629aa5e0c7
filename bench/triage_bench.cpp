// nessus-bench-triage: measures the triage commands over a large imported scan.
//
//   nessus-bench-triage [--work DIR] [--runs N] [--each] FILE
//
// Imports FILE (made by `nessus-bench-generate FILE 500MiB --plugins 20000`: about 20,000 findings on
// 3,900 hosts) into a database keyed like the real one in DIR (default: the system's temporary folder),
// with one client and engagement, then times on the main thread, as the page calls them, the median of
// N runs (5 by default) of:
//   get_triage_findings  the scan's list, "cold" (the connection's page cache emptied before every run,
//                        as in the first open after unlocking) and "warm" (straight after another read);
//   save_finding_triage  one finding's status change, as a change in a row sends it;
//   bulk_save_finding_triage  one status for every finding of the scan, as "Select all shown" and
//                        "Apply" send it;
//   --each               one save_finding_triage per finding of the scan, one after another, as the
//                        page's bulk apply sent them before the bulk command (slow: one run only).

#include "bench_support.hpp"
#include "commands/scans/nessus_import.hpp"
#include "commands/triage/triage.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

struct Timing {
    std::vector<double> runs;
    double median() const
    {
        auto sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

Timing timed(int runs, std::function<void(int)> const& step)
{
    Timing timing;
    for (int run = 0; run < runs; ++run) {
        auto const started = SteadyClock::now();
        step(run);
        timing.runs.push_back(seconds_since(started));
    }
    return timing;
}

void print(char const* name, Timing const& timing)
{
    std::printf("  %-44s median %7.3f s  (", name, timing.median());
    for (std::size_t i = 0; i < timing.runs.size(); ++i)
        std::printf("%s%.3f", i == 0 ? "" : " / ", timing.runs[i]);
    std::printf(")\n");
}

// Every triage field of a listed finding as the page sends it back, with the status changed.
SaveFindingTriageArgs save_of(nlohmann::json const& row, std::string const& status)
{
    auto const text = [&](char const* key) {
        return row[key].is_null() ? std::nullopt : std::optional<std::string>(row[key].get<std::string>());
    };
    return {row["id"].get<std::string>(), status,           text("triagePriority"),
            text("triageNotes"),          text("riskNote"), text("assigneeId")};
}

void run(std::filesystem::path const& work, std::filesystem::path const& file, int runs, bool each)
{
    ScratchFolder const folder(work / ("orvanta-bench-triage-" + std::to_string(::getpid())));
    AppState state(must(Database::open(folder.path / "orvanta.db"), "open"), true);
    prepare_database(state);
    auto const imported = SteadyClock::now();
    auto const scan_id =
        must(import_nessus_scan(state, ImportNessusScanArgs{"e", file.string(), std::nullopt}), "import");
    auto const import_seconds = seconds_since(imported);

    auto const list = [&] { return must(get_triage_findings(state, GetFindingsArgs{scan_id}), "list").text; };
    auto const rows = nlohmann::json::parse(list());
    std::size_t links = 0;
    for (auto const& row : rows)
        links += row["affectedHostCount"].get<std::size_t>();
    std::printf("  %zu findings, %zu host links (imported in %.1f s); the list is %zu bytes\n", rows.size(),
                links, import_seconds, list().size());

    auto const empty_cache = [&] {
        must(must(state.db.lock(), "lock")->execute_batch("PRAGMA shrink_memory"), "shrink_memory");
    };
    print("get_triage_findings, cold", timed(runs, [&](int) {
              empty_cache();
              list();
          }));
    list();
    print("get_triage_findings, warm", timed(runs, [&](int) { list(); }));

    std::vector<std::string> const statuses{"open", "investigating", "resolved"};
    auto const& first = rows.at(0);
    print("save_finding_triage, one finding", timed(runs, [&](int run) {
              must(save_finding_triage(state, save_of(first, statuses[run % statuses.size()])), "save");
          }));

    std::vector<std::string> ids;
    for (auto const& row : rows)
        ids.push_back(row["id"].get<std::string>());
    print("bulk_save_finding_triage, every finding", timed(runs, [&](int run) {
              must(bulk_save_finding_triage(
                       state, {ids, statuses[run % statuses.size()], std::nullopt, std::nullopt}),
                   "bulk save");
          }));
    list();
    print("get_triage_findings after the bulk saves, warm", timed(runs, [&](int) { list(); }));

    if (each) {
        print("save_finding_triage once per finding", timed(1, [&](int) {
                  for (auto const& row : rows)
                      must(save_finding_triage(state, save_of(row, "investigating")), "save");
              }));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::filesystem::path file;
    int runs = 5;
    bool each = false;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--each") {
            each = true;
        } else if (file.empty() && !option.starts_with("--")) {
            file = option;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: nessus-bench-triage [--work DIR] [--runs N] [--each] FILE\n";
        return 2;
    }
    run(work, file, runs, each);
    return 0;
}
