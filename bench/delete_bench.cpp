// nessus-bench-delete: measures the commands that read or remove a large scan's host links.
//
//   nessus-bench-delete [--work DIR] [--hosts N] [--runs N] [--file FILE]
//
// Builds a database keyed like the real one (SQLCipher, a random 32-byte key) in DIR (default: the
// system's temporary folder), with one client and engagement, and imports two generated scans into it,
// each by the whole import_nessus_scan command from an export written for it first: N hosts (5,000 by
// default), 60 findings on each drawn from 3,000 plugin ids, so about 300,000 host links per scan; with
// --file, both scans are FILE instead. Then it times, on the main thread as the page would call them:
//   import      the second scan's import_nessus_scan (read, parse and write);
//   get_finding the finding with the most host links, and then 50 others in a row;
//   comparison  get_scan_comparison of the two scans;
//   delete      delete_scan of the second scan (the first stays, as in an engagement with two scans),
//               then of the first (the last scan of the database).

#include "bench_support.hpp"
#include "commands/scans/scans.hpp"
#include "commands/findings/findings.hpp"
#include "commands/scans/nessus_import.hpp"
#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

using Clock = std::chrono::steady_clock;

ParsedNessusScan generated_scan(std::size_t hosts, std::uint64_t seed)
{
    ScanShape shape;
    shape.hosts = hosts;
    return bench::generated_scan(shape, seed);
}

std::string text_of(AppState& state, std::string const& sql)
{
    auto db = must(state.db.lock(), "lock");
    return must(query_one(*db, sql, no_params(), [](Statement& s) { return s.text(0); }), sql.c_str());
}

std::vector<std::string> texts_of(AppState& state, std::string const& sql)
{
    auto db = must(state.db.lock(), "lock");
    return must(query_list(*db, sql, no_params(), [](Statement& s) { return s.text(0); }), sql.c_str());
}

void run_once(std::filesystem::path const& work, std::size_t hosts,
              std::optional<std::filesystem::path> const& file)
{
    ScratchFolder const folder(work / ("orvanta-bench-delete-" + std::to_string(::getpid())));
    AppState state(must(Database::open(folder.path / "orvanta.db"), "open"), true);
    prepare_database(state);

    auto const export_of = [&](std::uint64_t seed) {
        if (file)
            return *file;
        auto const path = folder.path / ("generated-" + std::to_string(seed) + ".nessus");
        write_nessus_file(generated_scan(hosts, seed), path);
        return path;
    };
    auto const import_file = [&](std::filesystem::path const& path) {
        return must(import_nessus_scan(state, ImportNessusScanArgs{"e", path.string(), std::nullopt}),
                    "import");
    };
    auto const first_file = export_of(1);
    auto const second_file = export_of(2);
    std::string const previous = import_file(first_file);
    auto started = Clock::now();
    std::string const latest = import_file(second_file);
    double const import_seconds = seconds_since(started);
    std::string const hosts_text =
        text_of(state, "SELECT CAST(host_count AS TEXT) FROM scan WHERE id = '" + latest + "'");
    std::string const findings_text =
        text_of(state, "SELECT CAST(finding_count AS TEXT) FROM scan WHERE id = '" + latest + "'");
    // The scans are told apart by their creation time, which has whole seconds only.
    {
        auto db = must(state.db.lock(), "lock");
        must(execute(*db, "UPDATE scan SET created_at = '2025-01-01T00:00:00+00:00' WHERE id = ?1",
                     params(previous)),
             "order the scans");
    }
    std::string const links = text_of(
        state, "SELECT CAST(count(*) AS TEXT) FROM finding_host fh JOIN finding f ON f.id = fh.finding_id "
               "WHERE f.scan_id = '" +
                   latest + "'");

    std::string const busiest =
        text_of(state, "SELECT finding_id FROM finding_host fh JOIN finding f ON f.id = "
                       "fh.finding_id WHERE f.scan_id = '" +
                           latest + "' GROUP BY finding_id ORDER BY count(*) DESC LIMIT 1");
    started = Clock::now();
    must(get_finding(state, SingleFindingArgs{busiest}), "get_finding");
    double const busiest_seconds = seconds_since(started);
    auto const some = texts_of(state, "SELECT id FROM finding WHERE scan_id = '" + latest + "' LIMIT 50");
    started = Clock::now();
    for (auto const& id : some)
        must(get_finding(state, SingleFindingArgs{id}), "get_finding");
    double const each_seconds = seconds_since(started) / static_cast<double>(some.size());

    started = Clock::now();
    must(get_scan_comparison(state, ScanComparisonArgs{"e"}), "get_scan_comparison");
    double const comparison_seconds = seconds_since(started);

    started = Clock::now();
    must(delete_scan(state, ScanIdArgs{latest}), "delete_scan");
    double const delete_seconds = seconds_since(started);
    started = Clock::now();
    must(delete_scan(state, ScanIdArgs{previous}), "delete_scan");
    double const delete_last_seconds = seconds_since(started);

    std::printf("  %s hosts, %s findings, %s links per scan\n", hosts_text.c_str(), findings_text.c_str(),
                links.c_str());
    std::printf("  import       %7.3f s\n", import_seconds);
    std::printf("  get_finding  %7.3f s (the finding with the most links), %.4f s each for 50 others\n",
                busiest_seconds, each_seconds);
    std::printf("  comparison   %7.3f s\n", comparison_seconds);
    std::printf("  delete       %7.3f s (another scan stays), %.3f s (the last scan)\n", delete_seconds,
                delete_last_seconds);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::size_t hosts = 5000;
    int runs = 1;
    std::optional<std::filesystem::path> file;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (option == "--hosts" && i + 1 < argc) {
            hosts = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (option == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else {
            std::cerr << "usage: nessus-bench-delete [--work DIR] [--hosts N] [--runs N] [--file FILE]\n";
            return 2;
        }
    }
    for (int run = 0; run < runs; ++run)
        run_once(work, hosts, file);
    return 0;
}
