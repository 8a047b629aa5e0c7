// vault-bench-screens: the reads each screen makes, in a vault of years against a small one.
//
//   vault-bench-screens [--work DIR] [--runs N] [--large N] [--without-screen-indexes]
//
// Builds two vaults keyed like the real one in DIR (default: the system's temporary folder), through
// the program's unlock (its schema and indexes) and direct inserts in one transaction each:
//   small  10,000 findings: the client the screens show, with one engagement of two scans of 4,850
//          findings each (1,000 hosts, 6 host links a finding), and a client of one scan of 300
//          findings that the client delete removes;
//   large  the same and beside them 6 clients, 28 engagements and 57 scans holding the rest of --large
//          findings (120,000 by default) alike.
// What a screen shows is the same in both: the same client, engagement and scans, the same 50 findings
// in the e-mail queue; the dashboard alone counts the whole vault. Then it times, for each screen, each
// read the screen makes on opening (the commands as the page calls them), the median of N runs (3 by
// default): "cold" with the connection's page cache emptied first (the first visit after unlocking) and
// "warm" straight after the same read (a second visit). The client delete is timed cold, its client
// made again before each run. It prints a table of the times at both sizes and their ratio.
//
// --without-screen-indexes drops, after each unlock, the indexes that the screens' reads follow beyond
// the four a scan's own reads use, and adds the whole-vault foreign-key check the report validation made
// before: the figures of the reads as they were.

#include "bench_support.hpp"
#include "commands/clients/clients.hpp"
#include "commands/dashboard/dashboard.hpp"
#include "commands/email/email_queue.hpp"
#include "commands/engagements/engagements.hpp"
#include "commands/findings/findings.hpp"
#include "commands/library/library.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_history.hpp"
#include "commands/reports/report_templates.hpp"
#include "commands/reports/report_validation.hpp"
#include "commands/scans/scans.hpp"
#include "commands/settings/settings.hpp"
#include "commands/triage/triage.hpp"
#include "db/schema.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

constexpr std::size_t home_scan_findings = 4850;
constexpr std::size_t deleted_client_findings = 300;
constexpr std::size_t small_vault_findings = 2 * home_scan_findings + deleted_client_findings;

constexpr char const* added_screen_indexes[] = {
    "idx_scan_engagement", "idx_engagement_client",     "idx_client_contact_client",
    "idx_finding_counts",  "idx_finding_triage_status", "idx_finding_emailed_at",
};

void run_sql(Database& db, std::string const& sql, char const* what)
{
    must(db.execute_batch(sql), what);
}

std::string quoted(std::string const& text)
{
    return "'" + text + "'";
}

void add_client(Database& db, std::string const& id, std::string const& name)
{
    run_sql(db,
            "INSERT INTO client (id, name, is_deleted, created_at, updated_at) VALUES (" + quoted(id) + ", " +
                quoted(name) + ", 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');" +
                "INSERT INTO client_contact (id, client_id, name, email, created_at, updated_at) VALUES (" +
                quoted(id + "-contact") + ", " + quoted(id) + ", 'Contact', 'contact@example.com', '', '');",
            "client");
}

void add_engagement(Database& db, std::string const& id, std::string const& client)
{
    run_sql(db,
            "INSERT INTO engagement (id, client_id, name, is_deleted, created_at, updated_at) VALUES (" +
                quoted(id) + ", " + quoted(client) + ", " + quoted("Engagement " + id) +
                ", 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');",
            "engagement");
}

// A scan of `findings` findings on findings / 5 hosts, 6 host links a finding, texts of a real export's
// length. Every 50th finding is dismissed and every 3rd reviewed; `queued` findings wait in the e-mail
// queue and as many again were e-mailed; every 40th is being investigated.
void add_scan(Database& db, std::string const& id, std::string const& engagement, std::size_t findings,
              std::string const& created_at, std::size_t queued)
{
    auto const n = std::to_string(findings);
    auto const hosts = std::to_string(std::max<std::size_t>(1, findings / 5));
    auto const q = std::to_string(queued);
    auto const scan = quoted(id);
    run_sql(db,
            "INSERT INTO scan (id, engagement_id, name, host_count, finding_count, status, is_deleted, "
            "created_at, updated_at) VALUES (" +
                scan + ", " + quoted(engagement) + ", " + quoted("Scan " + id) + ", " + hosts + ", " + n +
                ", 'completed', 0, " + quoted(created_at) + ", " + quoted(created_at) +
                ");"
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
                hosts +
                ") INSERT INTO host (id, scan_id, ip_address, hostname, operating_system, created_at, "
                "updated_at) SELECT " +
                scan + " || '-h' || i, " + scan +
                ", printf('10.%d.%d.%d', i / 65536, i / 256 % 256, i % 256), 'host' || i || '.corp.example', "
                "'Linux Kernel 5.15', '', '' FROM k;"
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
                n +
                ") INSERT INTO finding (id, scan_id, plugin_id, plugin_name, original_title, "
                "original_description, original_solution, original_severity, plugin_output, cvss_score, "
                "is_reviewed, is_dismissed, triage_status, emailed_at, created_at, updated_at) SELECT " +
                scan + " || '-f' || i, " + scan +
                ", 10000 + i, 'Generated plugin ' || i, 'Generated finding ' || i, "
                "printf('%*s', 800 + i * 37 % 800, 'description'), printf('%200s', 'solution'), i % 5, "
                "printf('%400s', 'output'), 5.0, i % 3 = 0, i % 50 = 49, "
                "CASE WHEN i < " +
                q + " THEN 'send_email' WHEN i < 2 * " + q +
                " THEN 'emailed' WHEN i % 40 = 7 THEN 'investigating' END, "
                "CASE WHEN i >= " +
                q + " AND i < 2 * " + q +
                " THEN printf('2025-03-01T00:%02d:%02d+00:00', i / 60 % 60, i % 60) END, " +
                quoted(created_at) + ", " + quoted(created_at) +
                " FROM k;"
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
                n +
                " * 6) INSERT INTO finding_host (id, finding_id, host_id, port, protocol, service_name, "
                "created_at) SELECT " +
                scan + " || '-l' || i, " + scan + " || '-f' || (i / 6), " + scan +
                " || '-h' || ((i * 7919) % " + hosts + "), i % 65536, 'tcp', 'www', '' FROM k;",
            "scan");
}

void add_client_to_delete(Database& db)
{
    add_client(db, "c-del", "Client to delete");
    add_engagement(db, "e-del", "c-del");
    add_scan(db, "s-del", "e-del", deleted_client_findings, "2024-06-01T00:00:00+00:00", 0);
}

struct Vault {
    ScratchFolder folder;
    AppState state;
};

std::unique_ptr<Vault> build_vault(std::filesystem::path const& folder, std::size_t findings,
                                   bool old_indexes)
{
    auto vault = std::unique_ptr<Vault>(new Vault{
        ScratchFolder(folder), AppState(must(Database::open(folder / "orvanta.db"), "open"), true)});
    prepare_database(vault->state);
    auto db = must(vault->state.db.lock(), "lock");
    if (old_indexes)
        for (char const* name : added_screen_indexes)
            run_sql(*db, std::string("DROP INDEX IF EXISTS ") + name, "drop index");
    auto const started = SteadyClock::now();
    must(db->with_transaction([&](Database& connection) -> Result<void> {
        add_client(connection, "c-home", "Home client");
        add_engagement(connection, "e-home", "c-home");
        add_scan(connection, "s-home-1", "e-home", home_scan_findings, "2025-01-01T00:00:00+00:00", 25);
        add_scan(connection, "s-home-2", "e-home", home_scan_findings, "2025-02-01T00:00:00+00:00", 25);
        add_client_to_delete(connection);
        if (findings > small_vault_findings) {
            std::size_t const scans = 57;
            std::size_t const each = (findings - small_vault_findings) / scans;
            for (std::size_t s = 0; s < scans; ++s) {
                auto const client = "c-" + std::to_string(s % 6);
                auto const engagement = "e-" + std::to_string(s % 28);
                if (s < 6)
                    add_client(connection, client, "Client " + std::to_string(s));
                if (s < 28)
                    add_engagement(connection, engagement, client);
                auto const last =
                    s + 1 == scans ? findings - small_vault_findings - each * (scans - 1) : each;
                add_scan(connection, "s-" + std::to_string(s), engagement, last,
                         "2024-0" + std::to_string(1 + s % 9) + "-01T00:00:00+00:00", 0);
            }
        }
        return {};
    }),
         "build the vault");
    run_sql(*db, "PRAGMA wal_checkpoint(TRUNCATE)", "checkpoint");
    std::error_code error;
    auto const bytes = std::filesystem::file_size(folder / "orvanta.db", error);
    std::printf("  %zu findings: built in %.1f s, %.1f MiB\n", findings, seconds_since(started),
                static_cast<double>(bytes) / (1024.0 * 1024.0));
    return vault;
}

double median_of(int runs, std::function<void()> const& prepare, std::function<void()> const& step)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        auto const started = SteadyClock::now();
        step();
        times.push_back(seconds_since(started));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Read {
    char const* screen;
    char const* name;
    std::function<void(AppState&)> run;
    bool destructive = false; // timed cold only, its rows made again before each run
};

template <class T>
void must_answer(Result<T> result, char const* what)
{
    (void)must(std::move(result), what);
}

std::vector<Read> screen_reads(bool old_indexes)
{
    std::vector<Read> reads{
        {"Dashboard", "get_dashboard_stats",
         [](AppState& s) { must_answer(get_dashboard_stats(s), "dashboard"); }},
        {"Clients", "get_clients", [](AppState& s) { must_answer(get_clients(s), "clients"); }},
        {"Client", "get_engagements",
         [](AppState& s) { must_answer(get_engagements(s, {"c-home"}), "engagements"); }},
        {"Client", "get_client_contacts",
         [](AppState& s) { must_answer(get_client_contacts(s, {"c-home"}), "contacts"); }},
        {"Engagement", "get_engagement_summary",
         [](AppState& s) { must_answer(get_engagement_summary(s, {"e-home"}), "summary"); }},
        {"Engagement", "get_scans", [](AppState& s) { must_answer(get_scans(s, {"e-home"}), "scans"); }},
        {"Scan comparison", "get_scan_comparison",
         [](AppState& s) { must_answer(get_scan_comparison(s, {"e-home"}), "comparison"); }},
        {"Findings", "get_findings",
         [](AppState& s) { must_answer(get_findings(s, {"s-home-2"}), "findings"); }},
        {"Finding", "get_finding",
         [](AppState& s) { must_answer(get_finding(s, {"s-home-2-f100"}), "finding"); }},
        {"Finding", "get_triage_history",
         [](AppState& s) { must_answer(get_triage_history(s, {"s-home-2-f100"}), "triage history"); }},
        {"Triage", "get_triage_findings",
         [](AppState& s) { must_answer(get_triage_findings(s, {"s-home-2"}), "triage"); }},
        {"Email queue", "get_email_queue", [](AppState& s) { must_answer(get_email_queue(s), "queue"); }},
        {"Reports", "get_report_templates",
         [](AppState& s) { must_answer(get_report_templates(s), "templates"); }},
        {"Reports", "validate_report_data",
         [](AppState& s) {
             must_answer(validate_report_data(s, {std::string("s-home-2"), std::nullopt, std::nullopt}),
                         "validation");
         }},
        {"Reports", "get_executive_summary",
         [](AppState& s) { must_answer(get_executive_summary(s, {"s-home-2"}), "executive summary"); }},
        {"Report history", "get_report_history",
         [](AppState& s) { must_answer(get_report_history(s), "history"); }},
        {"Report history", "get_report_history_stats",
         [](AppState& s) { must_answer(get_report_history_stats(s), "history stats"); }},
        {"Library", "get_library_findings",
         [](AppState& s) {
             must_answer(get_library_findings(s, {std::nullopt, std::nullopt}), "library");
         }},
        {"Library", "get_library_categories",
         [](AppState& s) { must_answer(get_library_categories(s), "categories"); }},
        {"Settings", "get_settings", [](AppState& s) { must_answer(get_settings(s), "settings"); }},
        // What the preview reads of the vault (its validation is the Reports screen's): the rest of its
        // first sheet is the window's work, the same at any size of the vault.
        {"Report preview", "get_report_data",
         [](AppState& s) { must_answer(get_report_data(s, {"s-home-2"}), "report data"); }},
        {"Client delete", "delete_client",
         [](AppState& s) { must(delete_client(s, {"c-del"}), "delete client"); }, true},
    };
    if (old_indexes) {
        // The validation's whole-vault check as it was, beside the validation's other reads.
        reads.insert(reads.begin() + 14,
                     Read{"Reports", "(whole-vault foreign_key_check)", [](AppState& s) {
                              auto db = must(s.db.lock(), "lock");
                              for (char const* table : {"finding", "host", "finding_host"})
                                  run_sql(*db, std::string("PRAGMA foreign_key_check(") + table + ")",
                                          "foreign_key_check");
                          }});
    }
    return reads;
}

struct Times {
    double cold = 0;
    double warm = 0;
};

std::vector<Times> time_reads(Vault& vault, std::vector<Read> const& reads, int runs)
{
    auto& state = vault.state;
    auto const empty_cache = [&state] {
        run_sql(*must(state.db.lock(), "lock"), "PRAGMA shrink_memory", "shrink_memory");
    };
    std::vector<Times> times;
    for (auto const& read : reads) {
        Times t;
        auto const step = [&] { read.run(state); };
        if (read.destructive) {
            auto const remake = [&] {
                auto db = must(state.db.lock(), "lock");
                auto exists = must(query_one(*db, "SELECT COUNT(*) FROM client WHERE id = 'c-del'",
                                             no_params(), [](Statement& row) { return row.integer(0); }),
                                   "client to delete");
                if (exists == 0)
                    must(db->with_transaction([](Database& connection) -> Result<void> {
                        add_client_to_delete(connection);
                        return {};
                    }),
                         "make the client again");
                run_sql(*db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA shrink_memory", "checkpoint");
            };
            t.cold = median_of(runs, remake, step);
            remake();
        } else {
            t.cold = median_of(runs, empty_cache, step);
            t.warm = median_of(
                runs, [&] { step(); }, step);
        }
        times.push_back(t);
    }
    return times;
}

// What an older vault's next unlock adds to it: the screens' indexes and the dashboard's tally, made over
// the findings it holds (once; the unlocks after it find them made).
double older_vault_unlock_step(Vault& vault)
{
    auto db = must(vault.state.db.lock(), "lock");
    for (char const* name : added_screen_indexes)
        run_sql(*db, std::string("DROP INDEX ") + name, "drop index");
    run_sql(*db,
            "DROP TRIGGER finding_tally_insert; DROP TRIGGER finding_tally_delete; DROP TRIGGER "
            "finding_tally_update; DROP TABLE finding_tally; PRAGMA wal_checkpoint(TRUNCATE); PRAGMA "
            "shrink_memory",
            "drop the tally");
    auto const started = SteadyClock::now();
    must(create_lookup_indexes(*db), "the unlock's index step");
    return seconds_since(started);
}

void print_row(char const* screen, char const* read, Times const& small, Times const& large, bool warm)
{
    auto const ms = [](double seconds) { return seconds * 1000.0; };
    std::printf("| %-16s | %-32s | %9.1f | %9.1f | %5.2f |", screen, read, ms(small.cold), ms(large.cold),
                small.cold > 0 ? large.cold / small.cold : 0.0);
    if (warm)
        std::printf(" %9.1f | %9.1f | %5.2f |", ms(small.warm), ms(large.warm),
                    small.warm > 0 ? large.warm / small.warm : 0.0);
    else
        std::printf(" %9s | %9s | %5s |", "", "", "");
    std::printf("\n");
}

void run(std::filesystem::path const& work, std::size_t large_findings, int runs, bool old_indexes)
{
    auto const base = work / ("orvanta-bench-screens-" + std::to_string(::getpid()));
    auto const reads = screen_reads(old_indexes);
    std::printf("vault-bench-screens: %d runs a read, medians%s\n", runs,
                old_indexes ? "; without the screens' indexes" : "");
    std::vector<Times> small;
    std::vector<Times> large;
    {
        auto vault = build_vault(base / "small", small_vault_findings, old_indexes);
        small = time_reads(*vault, reads, runs);
    }
    double unlock_step = 0;
    {
        auto vault = build_vault(base / "large", large_findings, old_indexes);
        large = time_reads(*vault, reads, runs);
        if (!old_indexes)
            unlock_step = older_vault_unlock_step(*vault);
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);

    auto const small_label = std::to_string(small_vault_findings);
    auto const large_label = std::to_string(large_findings);
    std::printf("\n| %-16s | %-32s | %9s | %9s | %5s | %9s | %9s | %5s |\n", "Screen", "Read (ms)",
                ("cold " + small_label).c_str(), ("cold " + large_label).c_str(), "ratio",
                ("warm " + small_label).c_str(), ("warm " + large_label).c_str(), "ratio");
    std::printf(
        "|------------------|----------------------------------|-----------|-----------|-------|-----------|"
        "-----------|-------|\n");
    for (std::size_t i = 0; i < reads.size(); ++i)
        print_row(reads[i].screen, reads[i].name, small[i], large[i], !reads[i].destructive);
    // Each screen's reads together, as the page makes them on opening it.
    std::printf("\n| %-16s | %-32s | %9s | %9s | %5s |\n", "Screen", "All its reads, cold (ms)",
                small_label.c_str(), large_label.c_str(), "ratio");
    std::printf("|------------------|----------------------------------|-----------|-----------|-------|\n");
    for (std::size_t i = 0; i < reads.size();) {
        Times s;
        Times l;
        std::size_t count = 0;
        std::size_t j = i;
        for (; j < reads.size() && std::string(reads[j].screen) == reads[i].screen; ++j, ++count) {
            s.cold += small[j].cold;
            l.cold += large[j].cold;
        }
        std::printf("| %-16s | %-32s | %9.1f | %9.1f | %5.2f |\n", reads[i].screen,
                    (std::to_string(count) + (count == 1 ? " read" : " reads")).c_str(), s.cold * 1000.0,
                    l.cold * 1000.0, s.cold > 0 ? l.cold / s.cold : 0.0);
        i = j;
    }
    // The report preview's first sheet is timed in the real window (bench/report_preview_bench.mjs).
    std::printf("| %-16s | %-32s | %9s | %9s | %5s |\n", "Report preview",
                "first sheet: report_preview_bench", "-", "-", "-");
    if (!old_indexes)
        std::printf(
            "\n  An older vault of %zu findings gets the screens' indexes and the tally at its next unlock "
            "in %.2f s, once.\n",
            large_findings, unlock_step);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::size_t large = 120000;
    int runs = 3;
    bool old_indexes = false;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--large" && i + 1 < argc) {
            large = std::max<std::size_t>(small_vault_findings + 57,
                                          static_cast<std::size_t>(std::atol(argv[++i])));
        } else if (option == "--without-screen-indexes") {
            old_indexes = true;
        } else {
            std::cerr << "usage: vault-bench-screens [--work DIR] [--runs N] [--large N] "
                         "[--without-screen-indexes]\n";
            return 2;
        }
    }
    run(work, large, runs, old_indexes);
    return 0;
}
