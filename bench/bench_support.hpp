#pragma once

// What the benchmarks share: timing, generated scans as the parser would hand them to the import and
// the export files that parse back to them, and a keyed database with one client and engagement ("c",
// "e").

#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "nessus/nessus_parser.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvanta::bench {

using SteadyClock = std::chrono::steady_clock;

inline double seconds_since(SteadyClock::time_point started)
{
    return std::chrono::duration<double>(SteadyClock::now() - started).count();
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

struct ScanShape {
    std::size_t hosts = 5000;
    std::size_t plugins = 3000;
    std::size_t findings_per_host = 60;
    // Gives a plugin that no host drew one link, so the scan holds a finding for every plugin.
    bool every_plugin = false;
};

inline ParsedNessusScan generated_scan(ScanShape const& shape, std::uint64_t seed)
{
    Random random(seed);
    ParsedNessusScan scan;
    scan.scan_name = "Generated scan " + std::to_string(seed);
    std::vector<ParsedFinding> findings(shape.plugins);
    for (std::size_t p = 0; p < shape.plugins; ++p) {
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
    for (std::size_t h = 0; h < shape.hosts; ++h) {
        ParsedHost host;
        host.report_name = "10." + std::to_string(h / 65536) + "." + std::to_string(h / 256 % 256) + "." +
                           std::to_string(h % 256);
        host.ip_address = host.report_name;
        host.fqdn = "host" + std::to_string(h) + ".corp.example";
        host.operating_system = "Linux Kernel 5.15";
        for (std::size_t i = 0; i < shape.findings_per_host; ++i) {
            auto& finding = findings[random.below(shape.plugins)];
            finding.affected_hosts.push_back(
                {host.report_name, std::to_string(random.below(65536)), "tcp", "www"});
        }
        scan.hosts.push_back(std::move(host));
    }
    for (std::size_t p = 0; p < shape.plugins; ++p) {
        if (shape.every_plugin && findings[p].affected_hosts.empty())
            findings[p].affected_hosts.push_back(
                {scan.hosts[p % shape.hosts].report_name, "443", "tcp", "www"});
    }
    for (auto& finding : findings) {
        if (!finding.affected_hosts.empty())
            scan.findings.push_back(std::move(finding));
    }
    std::stable_sort(scan.findings.begin(), scan.findings.end(),
                     [](ParsedFinding const& a, ParsedFinding const& b) { return a.severity > b.severity; });
    return scan;
}

// The scan as a .nessus export that parses back to it: each host with an item for every link that names
// it, a plugin's texts on its first item only (the parser reads none of its later items' children). The
// generated texts need no escaping.
inline void write_nessus_file(ParsedNessusScan const& scan, std::filesystem::path const& path)
{
    std::unordered_map<std::string, std::vector<std::pair<ParsedFinding const*, AffectedHostEntry const*>>>
        items_of_host;
    for (auto const& finding : scan.findings)
        for (auto const& entry : finding.affected_hosts)
            items_of_host[entry.host].emplace_back(&finding, &entry);
    std::unordered_map<ParsedFinding const*, bool> written;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<NessusClientData_v2><Report name=\"" << scan.scan_name << "\">\n";
    for (auto const& host : scan.hosts) {
        out << "<ReportHost name=\"" << host.report_name << "\"><HostProperties>";
        for (auto const& [name, value] :
             {std::pair{"host-ip", &host.ip_address}, std::pair{"host-fqdn", &host.fqdn},
              std::pair{"operating-system", &host.operating_system}})
            if (*value)
                out << "<tag name=\"" << name << "\">" << **value << "</tag>";
        out << "</HostProperties>";
        for (auto const& [finding, entry] : items_of_host[host.report_name]) {
            out << "<ReportItem port=\"" << entry->port << "\" svc_name=\"" << entry->service
                << "\" protocol=\"" << entry->protocol << "\" severity=\"" << finding->severity
                << "\" pluginID=\"" << finding->plugin_id << "\" pluginName=\"" << finding->plugin_name
                << "\"";
            if (std::exchange(written[finding], true)) {
                out << "/>";
                continue;
            }
            out << "><description>" << finding->description << "</description><solution>" << finding->solution
                << "</solution>";
            if (finding->plugin_output)
                out << "<plugin_output>" << *finding->plugin_output << "</plugin_output>";
            if (finding->cvss_score)
                out << "<cvss_base_score>" << *finding->cvss_score << "</cvss_base_score>";
            for (auto const& cve : finding->cve_references)
                out << "<cve>" << cve << "</cve>";
            out << "</ReportItem>";
        }
        out << "</ReportHost>\n";
    }
    out << "</Report></NessusClientData_v2>\n";
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Unlocks a new database in `folder` with a random 32-byte key and adds client "c" and engagement "e".
inline void prepare_database(AppState& state)
{
    SecretBytes key(database_key_size);
    fill_os_random(key.span());
    must(unlock_database(state, std::move(key)), "unlock");
    auto db = must(state.db.lock(), "lock");
    must(db->execute_batch("INSERT INTO client (id, name, is_deleted, created_at, updated_at) VALUES ('c', "
                           "'Client', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
                           "INSERT INTO engagement (id, client_id, name, is_deleted, created_at, updated_at) "
                           "VALUES ('e', 'c', 'Engagement', 0, '2025-01-01T00:00:00+00:00', "
                           "'2025-01-01T00:00:00+00:00');"),
         "engagement");
}

// A folder of its own under `work`, removed with everything in it when this goes.
struct ScratchFolder {
    explicit ScratchFolder(std::filesystem::path folder) : path(std::move(folder))
    {
        std::filesystem::create_directories(path);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace orvanta::bench
