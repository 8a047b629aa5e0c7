// nessus-bench-report: measures the report-data commands over a large scan.
//
//   nessus-bench-report [--work DIR] [--findings N] [--runs N]
//
// Builds a database keyed like the real one in DIR (default: the system's temporary folder) with one
// client and engagement, and imports two generated scans into it (import_nessus_scan, each from an export
// written for it): N findings
// each (10,000 by default, one per plugin id, the same ids in both), on N / 5 hosts with 30 findings
// drawn per host, so about 6 host links per finding. Then it times, on the main thread as the page calls
// them, the best of N runs of:
//   get_findings                the newer scan's findings list;
//   get_report_data             the newer scan;
//   get_engagement_report_data  the newer scan alone, then both scans (every finding merged with one
//                               of the other scan);
//   validate_report_data        the newer scan, then both scans of the engagement.
// Each is timed twice: "cold", with the connection's page cache emptied before every run, so that every
// page is read and decrypted again (as in the first report after unlocking), and "warm", straight after
// another command read the same rows (as after the validation that comes before every report, or a
// previous report of the same scan).

#include "bench_support.hpp"
#include "commands/findings/findings.hpp"
#include "commands/reports/engagement_report_data.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_validation.hpp"
#include "commands/scans/nessus_import.hpp"

#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

double best_of(int runs, std::function<void()> const& step)
{
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        auto const started = SteadyClock::now();
        step();
        best = std::min(best, seconds_since(started));
    }
    return best;
}

void run(std::filesystem::path const& work, std::size_t findings, int runs)
{
    ScratchFolder const folder(work / ("orvanta-bench-report-" + std::to_string(::getpid())));
    AppState state(must(Database::open(folder.path / "orvanta.db"), "open"), true);
    prepare_database(state);

    ScanShape shape;
    shape.plugins = findings;
    shape.hosts = std::max<std::size_t>(1, findings / 5);
    shape.findings_per_host = 30;
    shape.every_plugin = true;
    std::vector<std::string> scans;
    std::size_t links = 0;
    for (std::uint64_t seed : {1, 2}) {
        std::filesystem::path const file = folder.path / ("generated-" + std::to_string(seed) + ".nessus");
        {
            auto const scan = generated_scan(shape, seed);
            for (auto const& finding : scan.findings)
                links += finding.affected_hosts.size();
            write_nessus_file(scan, file);
        }
        scans.push_back(must(
            import_nessus_scan(state, ImportNessusScanArgs{"e", file.string(), std::nullopt}), "import"));
        auto db = must(state.db.lock(), "lock");
        // The scans are told apart by their creation time, which has whole seconds only.
        must(execute(
                 *db, "UPDATE scan SET created_at = ?1 WHERE id = ?2",
                 params(seed == 1 ? "2025-01-01T00:00:00+00:00" : "2025-02-01T00:00:00+00:00", scans.back())),
             "order the scans");
    }
    auto const& newer = scans.back();

    std::size_t answer_bytes = 0;
    auto const db_of = [&state] { return must(state.db.lock(), "lock"); };
    // Empties the page cache: the pages the next step reads come from the file again.
    auto const cold = [&](std::function<void()> const& step) {
        return [&, step] {
            must(db_of()->execute_batch("PRAGMA shrink_memory"), "shrink_memory");
            step();
        };
    };
    struct Step {
        char const* name;
        std::function<void()> run;
    };
    std::vector<Step> const steps{
        {"get_findings, one scan",
         [&] { must(get_findings(state, GetFindingsArgs{newer}), "get_findings"); }},
        {"get_report_data, one scan",
         [&] {
             answer_bytes =
                 must(get_report_data(state, ReportDataArgs{newer}), "get_report_data").text.size();
         }},
        {"get_engagement_report_data, one scan",
         [&] {
             must(get_engagement_report_data(state,
                                             EngagementReportDataArgs{"e", std::vector<std::string>{newer}}),
                  "get_engagement_report_data");
         }},
        {"get_engagement_report_data, both scans",
         [&] {
             must(get_engagement_report_data(state, EngagementReportDataArgs{"e", std::nullopt}),
                  "get_engagement_report_data");
         }},
        {"validate_report_data, one scan",
         [&] {
             must(validate_report_data(state, ValidateReportDataArgs{newer, std::nullopt, std::nullopt}),
                  "validate_report_data");
         }},
        {"validate_report_data, both scans",
         [&] {
             must(validate_report_data(state, ValidateReportDataArgs{std::nullopt, "e", std::nullopt}),
                  "validate_report_data");
         }},
    };
    std::vector<std::pair<double, double>> times;
    for (auto const& step : steps)
        times.emplace_back(best_of(runs, cold(step.run)), (step.run(), best_of(runs, step.run)));

    std::printf(
        "  2 scans of %zu findings on %zu hosts, %zu links in all; one scan's report data is %zu bytes\n",
        findings, shape.hosts, links, answer_bytes);
    std::printf("  %-40s %8s %8s\n", "", "cold", "warm");
    for (std::size_t i = 0; i < steps.size(); ++i)
        std::printf("  %-40s %6.3f s %6.3f s\n", steps[i].name, times[i].first, times[i].second);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::size_t findings = 10000;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (option == "--findings" && i + 1 < argc) {
            findings = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: nessus-bench-report [--work DIR] [--findings N] [--runs N]\n";
            return 2;
        }
    }
    run(work, findings, runs);
    return 0;
}
