#include "commands/scans/scan_store.hpp"

#include "core/panic.hpp"
#include "core/random.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvanta {

namespace {

// Ids are drawn this many at a time and handed out in sorted order: the hosts' as their links arrive, the
// links' across the pieces, so that a block's inserts into the primary-key index go through it once, in
// order, instead of jumping about for every row.
constexpr std::size_t host_id_draw = 1024;
constexpr std::size_t link_id_draw = 65536;

std::int64_t count(std::size_t size)
{
    return static_cast<std::int64_t>(size);
}

std::optional<std::string> joined_cves(std::vector<std::string> const& cves)
{
    if (cves.empty())
        return std::nullopt;
    std::string joined;
    for (auto const& cve : cves) {
        if (!joined.empty())
            joined += ", ";
        joined += cve;
    }
    return joined;
}

template <class... Values>
Result<void> run_again(Statement& statement, Values const&... values)
{
    TRY(statement.reset());
    TRY(statement.bind_all(values...));
    return statement.run();
}

std::vector<std::string> sorted_uuids(std::size_t count)
{
    auto ids = new_uuids_v4(count);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The same, to be handed out from the back.
std::vector<std::string> spare_uuids(std::size_t count)
{
    auto ids = sorted_uuids(count);
    std::reverse(ids.begin(), ids.end());
    return ids;
}

Result<std::int64_t> count_of(Database& db, char const* sql, std::string const& id)
{
    return query_one(db, sql, params(id), [](Statement& row) { return row.integer(0); });
}

} // namespace

ScanStore::ScanStore(Database& db, RollbackJournalWrite journal, ForeignKeysOff foreign_keys,
                     Transaction transaction, std::string now, Statement insert_host, Statement insert_link,
                     Statement move_links)
    : db_(&db), journal_(std::move(journal)), foreign_keys_(std::move(foreign_keys)),
      transaction_(std::move(transaction)), now_(std::move(now)), scan_id_(new_uuid_v4()),
      insert_host_(std::move(insert_host)), insert_link_(std::move(insert_link)),
      move_links_(std::move(move_links))
{
}

Result<ScanStore> ScanStore::begin(Database& db, std::string now, std::string const& engagement_id)
{
    RollbackJournalWrite journal(db);
    ForeignKeysOff foreign_keys(db);
    auto transaction = TRY(Transaction::begin(db));
    // With the keys still on, SQLite counts the links written before their finding and checks at the
    // commit; the setting ends with the transaction.
    if (!foreign_keys.switched())
        TRY(db.execute_batch("PRAGMA defer_foreign_keys=ON"));
    // The scan row's one reference outside the scan, looked up first: an unknown engagement fails the
    // import before anything is written.
    if (TRY(count_of(db, "SELECT count(*) FROM engagement WHERE id = ?1", engagement_id)) == 0)
        return foreign_key_violation_error();
    auto insert_host = TRY(db.prepare("INSERT INTO host (id, scan_id, ip_address, hostname, fqdn, "
                                      "operating_system, mac_address, netbios_name, created_at, updated_at) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    auto insert_link = TRY(db.prepare("INSERT INTO finding_host (id, finding_id, host_id, port, protocol, "
                                      "service_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    // Two hosts with one report name: the links go to the later host.
    auto move_links = TRY(db.prepare("UPDATE finding_host SET host_id = ?1 WHERE host_id = ?2"));
    return ScanStore(db, std::move(journal), std::move(foreign_keys), std::move(transaction), std::move(now),
                     std::move(insert_host), std::move(insert_link), std::move(move_links));
}

std::string const& ScanStore::host_id(std::size_t host)
{
    while (host_ids_.size() <= host) {
        if (spare_host_ids_.empty())
            spare_host_ids_ = spare_uuids(host_id_draw);
        host_ids_.push_back(std::move(spare_host_ids_.back()));
        spare_host_ids_.pop_back();
    }
    return host_ids_[host];
}

std::string ScanStore::next_link_id()
{
    if (spare_link_ids_.empty())
        spare_link_ids_ = spare_uuids(link_id_draw);
    std::string id = std::move(spare_link_ids_.back());
    spare_link_ids_.pop_back();
    return id;
}

Result<void> ScanStore::add(ScanRowBatch const& batch)
{
    for (auto& id : sorted_uuids(batch.new_findings))
        finding_ids_.push_back(std::move(id));
    // The hosts first: a link written before its host would have its foreign key counted as missing until
    // the host came, and writing the host would then look its links up again.
    std::vector<std::pair<std::size_t, std::size_t>> moves; // links of the first host go to the second
    for (auto const& host : batch.hosts) {
        std::size_t const number = hosts_written_++;
        TRY(run_again(insert_host_, host_id(number), scan_id_, host.ip_address, host.hostname, host.fqdn,
                      host.operating_system, host.mac_address, host.netbios_name, now_, now_));
        auto [named, first] = host_by_name_.try_emplace(host.report_name, number);
        if (!first) {
            moves.emplace_back(named->second, number);
            named->second = number;
        }
    }
    for (auto const& link : batch.links) {
        if (link.finding >= finding_ids_.size())
            panic("a host link names finding " + std::to_string(link.finding) + " before it was announced");
        TRY(run_again(insert_link_, next_link_id(), finding_ids_[link.finding], host_id(link.host), link.port,
                      link.protocol, link.service, now_));
        if (linked_findings_.size() <= link.finding)
            linked_findings_.resize(finding_ids_.size());
        linked_findings_[link.finding] = true;
        linked_hosts_ = std::max(linked_hosts_, link.host + 1);
    }
    // After the links, as some of the earlier host's may have come in this batch.
    for (auto const& [from, to] : moves)
        TRY(run_again(move_links_, host_id(to), host_id(from)));
    return {};
}

Result<void> ScanStore::finish(ParsedNessusScan const& scan, std::vector<std::size_t> const& finding_numbers,
                               std::string const& engagement_id, std::string const& name,
                               std::string const& file_path)
{
    auto insert_finding = TRY(db_->prepare(
        "INSERT INTO finding (id, scan_id, plugin_id, plugin_name, original_title, original_description, "
        "original_solution, original_severity, cvss_score, cvss_vector, cve_references, plugin_output, "
        "is_reviewed, is_dismissed, is_deleted, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, ?13, ?14)"));
    std::vector<bool> written(finding_ids_.size());
    for (std::size_t i = 0; i < scan.findings.size(); ++i) {
        auto const& finding = scan.findings[i];
        std::size_t const number = finding_numbers.at(i);
        // A finding that no link named has no id yet.
        std::string const id = number < finding_ids_.size() ? finding_ids_[number] : new_uuid_v4();
        if (number < written.size())
            written[number] = true;
        TRY(run_again(insert_finding, id, scan_id_, finding.plugin_id, finding.plugin_name,
                      finding.plugin_name, finding.description, finding.solution, finding.severity,
                      finding.cvss_score, finding.cvss_vector, joined_cves(finding.cve_references),
                      finding.plugin_output, now_, now_));
    }
    auto insert_scan =
        TRY(db_->prepare("INSERT INTO scan (id, engagement_id, name, file_path, scanner_type, "
                         "host_count, finding_count, status, is_deleted, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, 'nessus', ?5, ?6, 'imported', 0, ?7, ?8)"));
    TRY(run_again(insert_scan, scan_id_, engagement_id, name, file_path, count(scan.hosts.size()),
                  count(scan.findings.size()), now_, now_));
    if (foreign_keys_.switched())
        TRY(check_references(written));
    return {};
}

// What the foreign keys would check of the rows written, beyond the engagement (looked up in `begin`):
// each link names one of the scan's findings and one of its hosts (the hosts and findings name the scan
// row, which this store wrote). Every id a row of this transaction names was drawn by this store for a
// finding or host number, and a link takes its ids from those numbers only (moved links go from one
// written host to a later one), so the check is on the numbers: every finding number a link named was
// written, and so was every host up to the highest one named. Reading the links back through the
// lookup indexes would tell the same, at the cost of the scan's every index entry.
Result<void> ScanStore::check_references(std::vector<bool> const& findings_written) const
{
    if (linked_hosts_ > hosts_written_)
        return foreign_key_violation_error();
    for (std::size_t number = 0; number < linked_findings_.size(); ++number)
        if (linked_findings_[number] && !findings_written[number])
            return foreign_key_violation_error();
    return {};
}

Result<void> ScanStore::commit()
{
    TRY(transaction_.commit());
    foreign_keys_.restore();
    journal_.restore();
    return {};
}

} // namespace orvanta
