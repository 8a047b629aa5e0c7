// nessus-bench-write-options: the import's writing, alone, under the options it could take.
//
//   nessus-bench-write-options FILE RUNS OPTIONS...
//
// Each OPTIONS argument is one set of choices, written key=value,key=value (every key may be left out):
//   order=finding|host  the links finding by finding after the parse (finding, the default), or
//                       host by host as the file gives them (host: the findings go first then, so that
//                       the foreign keys hold as each link is written)
//   ids=random|sorted   each id drawn on its own (random), or every id of a kind drawn at once and handed
//                       out in sorted order (sorted)
//   journal=wal|truncate|delete
//                       the write-ahead log as it is (wal), the same with the log truncated after the
//                       commit (truncate), or a rollback journal for the transaction (delete)
//   cache=MiB           the page cache during the write (64)
//   hostidx=0           without idx_finding_host_host (dropped after unlock)
//   fkoff=1             foreign keys switched off for the write
//   prefill=N           N copies of the scan stored before the measured one
//   del=command|fkoff   then the measured scan deleted as delete_scan does it (command), or with foreign keys
//                       off and the triage history removed by hand (fkoff); deljournal=wal|truncate|delete
//                       (truncate: the log truncated after the commit) and delcache=MiB (128) for the
//                       delete
//   initsz=MiB          a page cache block of that size reserved for every connection up front
//                       (SQLITE_CONFIG_PAGECACHE), as SQLITE_DEFAULT_PCACHE_INITSZ would
//
// Every run is a child process of its own: it reads and parses FILE, unlocks a new keyed database in the
// system's temporary folder (one client and engagement), stores the prefill, then times the measured
// write (BEGIN to COMMIT, and the log's truncation) in wall and CPU seconds, and the delete. Then it
// reports the database file and its log in MiB and the pages of the finding_host table with all its
// indexes (fh+idx), of idx_finding_host_finding (fhf) and of idx_finding_host_host (fhh); for the delete,
// the free space its journal or log took at the most (a rollback journal holds everything just before
// the commit, which deletes it; the log once the commit has written it) and the log left after it.

#include "bench_support.hpp"
#include "core/random.hpp"
#include "db/database.hpp"
#include "nessus/nessus_file.hpp"
#include "state/app_state.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

struct Options {
    std::string text;
    std::string order = "finding";
    bool sorted_ids = false;
    std::string journal = "wal";
    int cache_mib = 64;
    bool host_index = true;
    bool fk_off = false;
    int prefill = 0;
    std::string del;
    std::string del_journal = "wal";
    int del_cache_mib = 128;
    int initsz_mib = 0;
};

Options parse_options(std::string const& text)
{
    Options o;
    o.text = text;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto const eq = item.find('=');
        std::string const key = item.substr(0, eq);
        std::string const value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "order")
            o.order = value;
        else if (key == "ids")
            o.sorted_ids = value == "sorted";
        else if (key == "journal")
            o.journal = value;
        else if (key == "cache")
            o.cache_mib = std::atoi(value.c_str());
        else if (key == "hostidx")
            o.host_index = value != "0";
        else if (key == "fkoff")
            o.fk_off = value == "1";
        else if (key == "prefill")
            o.prefill = std::atoi(value.c_str());
        else if (key == "del")
            o.del = value;
        else if (key == "deljournal")
            o.del_journal = value;
        else if (key == "delcache")
            o.del_cache_mib = std::atoi(value.c_str());
        else if (key == "initsz")
            o.initsz_mib = std::atoi(value.c_str());
        else if (!key.empty()) {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            std::exit(2);
        }
    }
    if (o.order != "finding" && o.order != "host") {
        std::fprintf(stderr, "order is finding or host\n");
        std::exit(2);
    }
    return o;
}

struct Outcome {
    double wall = 0, cpu = 0, commit = 0, delete_wall = 0, delete_cpu = 0;
    double file_mib = 0, log_mib = 0, delete_peak_mib = 0, delete_left_mib = 0;
    long pages[3] = {};
    bool ok = false;
};

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::optional<std::string> joined(std::vector<std::string> const& cves)
{
    if (cves.empty())
        return std::nullopt;
    std::string text;
    for (auto const& cve : cves)
        text += (text.empty() ? "" : ", ") + cve;
    return text;
}

template <class... Values>
void run(Statement& statement, Values const&... values)
{
    must(statement.reset(), "reset");
    must(statement.bind_all(values...), "bind");
    must(statement.run(), "insert");
}

// Ids for `count` rows: each drawn on its own, or all at once and handed out in sorted order.
class Ids {
public:
    Ids(std::size_t count, bool sorted) : sorted_(sorted)
    {
        if (sorted) {
            ids_ = new_uuids_v4(count);
            std::sort(ids_.begin(), ids_.end());
        }
    }
    std::string next() { return sorted_ ? ids_.at(next_++) : new_uuid_v4(); }

private:
    bool sorted_;
    std::vector<std::string> ids_;
    std::size_t next_ = 0;
};

std::string store(Database& db, ParsedNessusScan const& scan, Options const& o, Outcome& out)
{
    std::string const now = "2025-06-01T00:00:00+00:00";
    std::size_t links = 0;
    for (auto const& finding : scan.findings)
        links += finding.affected_hosts.size();
    Ids host_ids(scan.hosts.size(), o.sorted_ids);
    Ids finding_ids(scan.findings.size(), o.sorted_ids);
    Ids link_ids(links, o.sorted_ids);
    std::string const scan_id = new_uuid_v4();

    must(db.execute_batch("BEGIN"), "begin");
    auto insert_scan =
        must(db.prepare("INSERT INTO scan (id, engagement_id, name, file_path, scanner_type, "
                        "host_count, finding_count, status, is_deleted, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, 'nessus', ?5, ?6, 'imported', 0, ?7, ?8)"),
             "prepare");
    auto insert_host = must(db.prepare("INSERT INTO host (id, scan_id, ip_address, hostname, fqdn, "
                                       "operating_system, mac_address, netbios_name, created_at, updated_at) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                            "prepare");
    auto insert_finding =
        must(db.prepare(
                 "INSERT INTO finding (id, scan_id, plugin_id, plugin_name, original_title, "
                 "original_description, original_solution, original_severity, cvss_score, cvss_vector, "
                 "cve_references, plugin_output, is_reviewed, is_dismissed, is_deleted, created_at, "
                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, ?13, ?14)"),
             "prepare");
    auto insert_link = must(db.prepare("INSERT INTO finding_host (id, finding_id, host_id, port, protocol, "
                                       "service_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
                            "prepare");
    run(insert_scan, scan_id, std::string("e"), scan.scan_name, std::string("generated.nessus"),
        static_cast<std::int64_t>(scan.hosts.size()), static_cast<std::int64_t>(scan.findings.size()), now,
        now);
    std::unordered_map<std::string_view, std::string> host_of_name;
    for (auto const& host : scan.hosts) {
        auto id = host_ids.next();
        run(insert_host, id, scan_id, host.ip_address, host.hostname, host.fqdn, host.operating_system,
            host.mac_address, host.netbios_name, now, now);
        host_of_name.insert_or_assign(host.report_name, std::move(id));
    }
    auto const write_finding = [&](ParsedFinding const& f) {
        auto id = finding_ids.next();
        run(insert_finding, id, scan_id, f.plugin_id, f.plugin_name, f.plugin_name, f.description, f.solution,
            f.severity, f.cvss_score, f.cvss_vector, joined(f.cve_references), f.plugin_output, now, now);
        return id;
    };
    if (o.order == "finding") {
        for (auto const& finding : scan.findings) {
            auto const id = write_finding(finding);
            for (auto const& entry : finding.affected_hosts) {
                auto const host = host_of_name.find(entry.host);
                if (host != host_of_name.end())
                    run(insert_link, link_ids.next(), id, host->second, entry.port, entry.protocol,
                        entry.service, now);
            }
        }
    } else {
        struct Link {
            std::string const* host;
            std::size_t finding;
            AffectedHostEntry const* entry;
        };
        std::vector<std::string> ids;
        std::vector<Link> all;
        for (std::size_t f = 0; f < scan.findings.size(); ++f) {
            ids.push_back(write_finding(scan.findings[f]));
            for (auto const& entry : scan.findings[f].affected_hosts) {
                auto const host = host_of_name.find(entry.host);
                if (host != host_of_name.end())
                    all.push_back({&host->second, f, &entry});
            }
        }
        // The hosts' ids are in their order when they are sorted.
        std::stable_sort(all.begin(), all.end(),
                         [](Link const& a, Link const& b) { return *a.host < *b.host; });
        for (auto const& link : all)
            run(insert_link, link_ids.next(), ids[link.finding], *link.host, link.entry->port,
                link.entry->protocol, link.entry->service, now);
    }
    auto const committing = SteadyClock::now();
    must(db.execute_batch("COMMIT"), "commit");
    if (o.journal == "truncate")
        must(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    out.commit = seconds_since(committing);
    return scan_id;
}

// The sizes of the files beside the database, in MiB.
struct LogFiles {
    std::filesystem::path database;
    double peak_mib = 0;

    double now_mib() const
    {
        double total = 0;
        for (char const* suffix : {"-wal", "-journal"}) {
            std::error_code error;
            auto const size = std::filesystem::file_size(database.string() + suffix, error);
            total += error ? 0.0 : static_cast<double>(size) / (1 << 20);
        }
        return total;
    }
    void note() { peak_mib = std::max(peak_mib, now_mib()); }
    static int on_commit(void* self)
    {
        static_cast<LogFiles*>(self)->note();
        return 0;
    }
};

void delete_scan(Database& db, std::string const& id, Options const& o, Outcome& out)
{
    LogFiles log{db.path()};
    // What the log holds afterwards is the delete's alone.
    must(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    must(db.execute_batch("PRAGMA cache_size=-" + std::to_string(o.del_cache_mib * 1024)), "cache");
    // The measured write may have left the file in rollback-journal mode.
    must(db.execute_batch(o.del_journal == "delete" ? "PRAGMA journal_mode=DELETE"
                                                    : "PRAGMA journal_mode=WAL"),
         "journal");
    if (o.del == "fkoff")
        must(db.execute_batch("PRAGMA foreign_keys=OFF"), "foreign keys");
    must(db.execute_batch("BEGIN"), "begin");
    std::vector<char const*> statements;
    if (o.del == "fkoff")
        statements = {
            "DELETE FROM triage_history WHERE finding_id IN (SELECT id FROM finding WHERE scan_id = ?1)",
            "DELETE FROM finding_host WHERE finding_id IN (SELECT id FROM finding WHERE scan_id = ?1)",
            "SELECT count(*) FROM finding_host WHERE host_id IN (SELECT id FROM host WHERE scan_id = ?1)",
            "DELETE FROM finding WHERE scan_id = ?1",
            "DELETE FROM host WHERE scan_id = ?1",
            "DELETE FROM scan WHERE id = ?1"};
    else
        statements = {
            "DELETE FROM finding_host WHERE finding_id IN (SELECT id FROM finding WHERE scan_id = ?1)",
            "DELETE FROM finding WHERE scan_id = ?1", "DELETE FROM host WHERE scan_id = ?1",
            "DELETE FROM scan WHERE id = ?1"};
    for (char const* sql : statements)
        must(execute(db, sql, params(id)), sql);
    sqlite3_commit_hook(db.handle(), &LogFiles::on_commit, &log);
    must(db.execute_batch("COMMIT"), "commit");
    sqlite3_commit_hook(db.handle(), nullptr, nullptr);
    log.note();
    if (o.del_journal == "truncate")
        must(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    out.delete_peak_mib = log.peak_mib;
    out.delete_left_mib = log.now_mib();
    if (o.del == "fkoff")
        must(db.execute_batch("PRAGMA foreign_keys=ON"), "foreign keys");
    if (o.del_journal == "delete")
        must(db.execute_batch("PRAGMA journal_mode=WAL"), "journal");
}

long single(Database& db, std::string const& sql)
{
    return static_cast<long>(
        must(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }), sql.c_str()));
}

// The pages an index or a table with its indexes takes: what dropping it would free (rolled back).
long pages_of(Database& db, std::string const& drop)
{
    must(db.execute_batch("BEGIN"), "begin");
    long const before = single(db, "PRAGMA freelist_count");
    must(db.execute_batch(drop), drop.c_str());
    long const freed = single(db, "PRAGMA freelist_count") - before;
    must(db.execute_batch("ROLLBACK"), "rollback");
    return freed;
}

Outcome measure(std::filesystem::path const& file, Options const& o)
{
    Outcome out;
    if (o.initsz_mib > 0)
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, -o.initsz_mib * 1024);
    auto opened = NessusFile::open(file);
    auto const scan = must(opened.read_and_parse(), "parse");
    ScratchFolder const folder(std::filesystem::temp_directory_path() /
                               ("orvanta-bench-write-" + std::to_string(::getpid())));
    AppState state(must(Database::open(folder.path / "orvanta.db"), "open"), true);
    prepare_database(state);
    auto db = must(state.db.lock(), "lock");
    if (!o.host_index)
        must(db->execute_batch("DROP INDEX idx_finding_host_host"), "drop index");
    Options prefill = o;
    prefill.journal = o.journal == "delete" ? "wal" : o.journal;
    for (int i = 0; i < o.prefill; ++i) {
        Outcome ignored;
        store(*db, scan, prefill, ignored);
    }
    must(db->execute_batch("PRAGMA cache_size=-" + std::to_string(o.cache_mib * 1024)), "cache");
    if (o.fk_off)
        must(db->execute_batch("PRAGMA foreign_keys=OFF"), "foreign keys");
    if (o.journal == "delete")
        must(db->execute_batch("PRAGMA journal_mode=DELETE"), "journal");
    auto const started = SteadyClock::now();
    double const cpu_started = cpu_seconds();
    std::string const id = store(*db, scan, o, out);
    out.cpu = cpu_seconds() - cpu_started;
    out.wall = seconds_since(started);
    auto const size_of = [&](char const* name) {
        std::error_code error;
        auto const size = std::filesystem::file_size(folder.path / name, error);
        return error ? 0.0 : static_cast<double>(size) / (1 << 20);
    };
    out.file_mib = size_of("orvanta.db");
    out.log_mib = size_of("orvanta.db-wal") + size_of("orvanta.db-journal");
    out.pages[0] = pages_of(*db, "DROP TABLE finding_host");
    out.pages[1] = pages_of(*db, "DROP INDEX idx_finding_host_finding");
    out.pages[2] = o.host_index ? pages_of(*db, "DROP INDEX idx_finding_host_host") : 0;
    if (!o.del.empty()) {
        auto const deleting = SteadyClock::now();
        double const delete_cpu = cpu_seconds();
        delete_scan(*db, id, o, out);
        out.delete_cpu = cpu_seconds() - delete_cpu;
        out.delete_wall = seconds_since(deleting);
    }
    out.ok = true;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: nessus-bench-write-options FILE RUNS OPTIONS...\n");
        return 2;
    }
    std::filesystem::path const file = argv[1];
    int const runs = std::atoi(argv[2]);
    for (int a = 3; a < argc; ++a) {
        Options const o = parse_options(argv[a]);
        for (int r = 0; r < runs; ++r) {
            int fds[2];
            if (::pipe(fds) != 0)
                return 1;
            pid_t const child = ::fork();
            if (child == 0) {
                ::close(fds[0]);
                Outcome const out = measure(file, o);
                ssize_t const written = ::write(fds[1], &out, sizeof out);
                ::_exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
            }
            ::close(fds[1]);
            Outcome out;
            ssize_t const got = ::read(fds[0], &out, sizeof out);
            ::close(fds[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            double load = 0;
            ::getloadavg(&load, 1);
            if (got != static_cast<ssize_t>(sizeof out) || !out.ok) {
                std::printf("%-50s FAILED\n", o.text.c_str());
                continue;
            }
            double const page_mib = 4096.0 / (1 << 20);
            std::printf("%-50s write %6.2f s (cpu %5.2f, commit %4.2f) | file %6.1f + log %6.1f MiB | fh+idx "
                        "%5.1f fhf %5.1f fhh %5.1f MiB",
                        o.text.c_str(), out.wall, out.cpu, out.commit, out.file_mib, out.log_mib,
                        static_cast<double>(out.pages[0]) * page_mib,
                        static_cast<double>(out.pages[1]) * page_mib,
                        static_cast<double>(out.pages[2]) * page_mib);
            if (!o.del.empty())
                std::printf(" | delete %6.2f s (cpu %5.2f), its log %6.1f MiB at most, %6.1f MiB after",
                            out.delete_wall, out.delete_cpu, out.delete_peak_mib, out.delete_left_mib);
            std::printf(" [load %.1f]\n", load);
            std::fflush(stdout);
        }
    }
    return 0;
}
