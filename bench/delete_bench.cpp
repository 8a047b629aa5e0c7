// nessus-bench-delete: measures the commands that read or remove a large scan's host links.
//
//   nessus-bench-delete [--work DIR] [--hosts N] [--runs N]
//
// Builds a database keyed like the real one (SQLCipher, a random 32-byte key) in DIR (default: the
// system's temporary folder), with one client and engagement, and stores two generated scans into it the
// way the import does after parsing: N hosts (5,000 by default), 60 findings on each drawn from 3,000
// plugin ids, so about 300,000 host links per scan. Then it times, on the main thread as the page would
// call them:
//   import      the second scan's transaction (store_parsed_scan);
//   get_finding the finding with the most host links, and then 50 others in a row;
//   comparison  get_scan_comparison of the two scans;
//   delete      delete_scan of the second scan (the first stays, as in an engagement with two scans),
//               then of the first (the last scan of the database).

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
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started)
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// splitmix64, as the file generator uses: the same seed gives the same scan.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t below(std::uint64_t bound)
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return (z ^ (z >> 31)) % bound;
    }

private:
    std::uint64_t state_;
};

ParsedNessusScan generated_scan(std::size_t hosts, std::uint64_t seed)
{
    constexpr std::size_t plugins = 3000;
    constexpr std::size_t findings_per_host = 60;
    Random random(seed);
    ParsedNessusScan scan;
    scan.scan_name = "Generated scan " + std::to_string(seed);
    std::vector<ParsedFinding> findings(plugins);
    for (std::size_t p = 0; p < plugins; ++p) {
        auto& finding = findings[p];
        finding.plugin_id = std::to_string(10000 + p);
        finding.plugin_name = "Generated plugin " + std::to_string(p);
        finding.severity = static_cast<std::int32_t>(random.below(5));
        finding.description = std::string(400 + random.below(400), 'd');
        finding.solution = std::string(100, 's');
        finding.plugin_output = std::string(200, 'o');
        finding.cvss_score = 5.0;
        finding.cve_references = {"CVE-2024-" + std::to_string(p)};
    }
    for (std::size_t h = 0; h < hosts; ++h) {
        ParsedHost host;
        host.report_name = "10." + std::to_string(h / 65536) + "." + std::to_string(h / 256 % 256) + "." +
                           std::to_string(h % 256);
        host.ip_address = host.report_name;
        host.fqdn = "host" + std::to_string(h) + ".corp.example";
        host.operating_system = "Linux Kernel 5.15";
        for (std::size_t i = 0; i < findings_per_host; ++i) {
            auto& finding = findings[random.below(plugins)];
            finding.affected_hosts.push_back(
                {host.report_name, std::to_string(random.below(65536)), "tcp", "www"});
        }
        scan.hosts.push_back(std::move(host));
    }
    for (auto& finding : findings) {
        if (!finding.affected_hosts.empty())
            scan.findings.push_back(std::move(finding));
    }
    std::stable_sort(scan.findings.begin(), scan.findings.end(),
                     [](ParsedFinding const& a, ParsedFinding const& b) { return a.severity > b.severity; });
    return scan;
}

template <class T>
T must(Result<T> result, char const* what)
{
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().message.c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(result).release_value();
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

void run_once(std::filesystem::path const& work, std::size_t hosts)
{
    auto const folder = work / ("orvanta-bench-delete-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } const cleanup{folder};

    AppState state(must(Database::open(folder / "orvanta.db"), "open"), true);
    SecretBytes key(DatabaseKey::size);
    fill_os_random(key.span());
    must(unlock_database(state, std::move(key)), "unlock");
    {
        auto db = must(state.db.lock(), "lock");
        must(db->execute_batch(
                 "INSERT INTO client (id, name, is_deleted, created_at, updated_at) VALUES ('c', "
                 "'Client', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
                 "INSERT INTO engagement (id, client_id, name, is_deleted, created_at, updated_at) "
                 "VALUES ('e', 'c', 'Engagement', 0, '2025-01-01T00:00:00+00:00', "
                 "'2025-01-01T00:00:00+00:00');"),
             "engagement");
    }

    ImportNessusScanArgs const args{"e", "generated.nessus", std::nullopt};
    auto const store = [&](ParsedNessusScan const& scan) {
        auto db = must(state.db.lock(), "lock");
        return must(store_parsed_scan(*db, scan, args, Clock::now()), "import");
    };
    std::string const previous = store(generated_scan(hosts, 1));
    auto const latest_scan = generated_scan(hosts, 2);
    auto started = Clock::now();
    std::string const latest = store(latest_scan);
    double const import_seconds = seconds_since(started);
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

    std::printf("  %zu hosts, %zu findings, %s links per scan\n", latest_scan.hosts.size(),
                latest_scan.findings.size(), links.c_str());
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
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (option == "--hosts" && i + 1 < argc) {
            hosts = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: nessus-bench-delete [--work DIR] [--hosts N] [--runs N]\n";
            return 2;
        }
    }
    for (int run = 0; run < runs; ++run)
        run_once(work, hosts);
    return 0;
}
