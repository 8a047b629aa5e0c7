// nessus-bench-report: measures the report-data commands over a large scan.
//
//   nessus-bench-report [--work DIR] [--findings N] [--runs N]
//
// Builds a database keyed like the real one in DIR (default: the system's temporary folder) with one
// client and engagement, and stores two generated scans into it the way the import does: N findings
// each (10,000 by default, one per plugin id, the same ids in both), on N / 5 hosts with 30 findings
// drawn per host, so about 6 host links per finding. Then it times, on the main thread as the page calls
// them, the best of N runs of:
//   get_report_data             the newer scan;
//   get_engagement_report_data  the newer scan alone, then both scans (every finding merged with one
//                               of the other scan);
//   validate_report_data        the newer scan, then both scans of the engagement.

#include "bench_support.hpp"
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
    ImportNessusScanArgs const args{"e", "generated.nessus", std::nullopt};
    std::vector<std::string> scans;
    std::size_t links = 0;
    for (std::uint64_t seed : {1, 2}) {
        auto const scan = generated_scan(shape, seed);
        for (auto const& finding : scan.findings)
            links += finding.affected_hosts.size();
        auto db = must(state.db.lock(), "lock");
        scans.push_back(must(store_parsed_scan(*db, scan, args, SteadyClock::now()), "import"));
        // The scans are told apart by their creation time, which has whole seconds only.
        must(execute(
                 *db, "UPDATE scan SET created_at = ?1 WHERE id = ?2",
                 params(seed == 1 ? "2025-01-01T00:00:00+00:00" : "2025-02-01T00:00:00+00:00", scans.back())),
             "order the scans");
    }
    auto const& newer = scans.back();

    std::size_t answer_bytes = 0;
    auto const single = best_of(runs, [&] {
        answer_bytes = must(get_report_data(state, ReportDataArgs{newer}), "get_report_data").text.size();
    });
    auto const engagement_one = best_of(runs, [&] {
        must(
            get_engagement_report_data(state, EngagementReportDataArgs{"e", std::vector<std::string>{newer}}),
            "get_engagement_report_data");
    });
    auto const engagement_both = best_of(runs, [&] {
        must(get_engagement_report_data(state, EngagementReportDataArgs{"e", std::nullopt}),
             "get_engagement_report_data");
    });
    auto const validate_one = best_of(runs, [&] {
        must(validate_report_data(state, ValidateReportDataArgs{newer, std::nullopt, std::nullopt}),
             "validate_report_data");
    });
    auto const validate_both = best_of(runs, [&] {
        must(validate_report_data(state, ValidateReportDataArgs{std::nullopt, "e", std::nullopt}),
             "validate_report_data");
    });

    std::printf(
        "  2 scans of %zu findings on %zu hosts, %zu links in all; one scan's report data is %zu bytes\n",
        findings, shape.hosts, links, answer_bytes);
    std::printf("  get_report_data             %7.3f s\n", single);
    std::printf("  get_engagement_report_data  %7.3f s (one scan), %.3f s (both)\n", engagement_one,
                engagement_both);
    std::printf("  validate_report_data        %7.3f s (one scan), %.3f s (both)\n", validate_one,
                validate_both);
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
