#pragma once

// Writing one imported scan into the database, in one transaction, while its file may still be being
// parsed: the hosts and their links go in as they are read, host by host in the file's order; the
// findings and the scan row follow once the parse is complete, in the parsed order. Host by host is the
// order in which the file gives the links, so the rows are written on one thread while the parse goes on
// on another (nessus_import.cpp), and the import takes little more than the parse.
//
// Within each table the rows keep the order the commands read back: the hosts and the findings keep their
// rowid order, and the links of one finding keep their entry order (only the links of different findings
// interleave), so ties in the commands' sorts come out as the parse gives them; a test compares the rows
// and the answers with those of the parse written finding by finding. A link is written before its
// finding, so the foreign keys are off for the transaction and the store checks every reference its rows
// make before the commit (`begin`, `finish`). The ids of each piece are drawn together and handed out in
// sorted order, so each piece's inserts into the primary-key indexes are one pass through them rather
// than a jump per row.
//
// The transaction runs with a rollback journal instead of the write-ahead log (RollbackJournalWrite): the
// pages the page cache spills while the parse goes on then land in the database file itself, and the
// commit neither copies a log of the whole scan into the file nor leaves one behind.

#include "core/result.hpp"
#include "db/bulk_write.hpp"
#include "db/database.hpp"
#include "nessus/nessus_parser.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvanta {

// One host link as the parse reports it: the host and the finding by their numbers (hosts in file
// order from 0, findings in the order they first appear from 0), and the entry's texts.
struct ScanLinkRow {
    std::size_t host = 0;
    std::size_t finding = 0;
    std::string port;
    std::string protocol;
    std::string service;
};

// The next piece of a scan, in file order. A host's links may come in an earlier piece than the host
// itself (a host is complete only when its element ends).
struct ScanRowBatch {
    std::vector<ScanLinkRow> links;
    std::vector<ParsedHost> hosts; // the next hosts in file order, numbered on from the last piece
    std::size_t new_findings = 0;  // how many findings are first seen in this piece
};

class ScanStore {
public:
    // Opens the transaction, with a rollback journal (see RollbackJournalWrite) and foreign keys off
    // (ForeignKeysOff), and prepares the statements; unless `commit` succeeds, the transaction is rolled
    // back when the store goes. A link may name a finding that is written only at the end, so the
    // references are checked by the store: the engagement here, every link against the scan's findings
    // and hosts in `finish`. Should the keys stay on, SQLite checks them instead, at the commit.
    // An engagement that does not exist fails here, before anything is written.
    static Result<ScanStore> begin(Database& db, std::string now, std::string const& engagement_id);

    ScanStore(ScanStore&&) noexcept = default;
    ScanStore& operator=(ScanStore&&) = delete;
    ScanStore(ScanStore const&) = delete;

    Result<void> add(ScanRowBatch const& batch);

    // Writes the findings of `scan` (the complete parse whose links and hosts were added) in its order,
    // `finding_numbers[i]` being the number of `scan.findings[i]`, and then the scan row, with
    // `name` and `file_path`; then checks the references the rows make: a link whose finding or host was
    // not written fails with SQLite's own "FOREIGN KEY constraint failed".
    Result<void> finish(ParsedNessusScan const& scan, std::vector<std::size_t> const& finding_numbers,
                        std::string const& engagement_id, std::string const& name,
                        std::string const& file_path);
    // A failed commit is rolled back. Foreign keys are on and the file is back in WAL mode afterwards,
    // and the log holds nothing of the import.
    Result<void> commit();

    std::string const& scan_id() const { return scan_id_; }

private:
    ScanStore(Database& db, RollbackJournalWrite journal, ForeignKeysOff foreign_keys,
              Transaction transaction, std::string now, Statement insert_host, Statement insert_link,
              Statement move_links);

    std::string const& host_id(std::size_t host);
    std::string next_link_id();
    Result<void> check_references(std::vector<bool> const& findings_written) const;

    Database* db_;
    RollbackJournalWrite journal_; // ends after the transaction
    ForeignKeysOff foreign_keys_;  // likewise
    Transaction transaction_;
    std::string now_;
    std::string scan_id_;
    Statement insert_host_;
    Statement insert_link_;
    Statement move_links_;
    std::vector<std::string> host_ids_; // by host number
    std::vector<std::string> spare_host_ids_;
    std::size_t hosts_written_ = 0;
    std::vector<std::string> spare_link_ids_;
    std::vector<std::string> finding_ids_;                      // by finding number
    std::vector<bool> linked_findings_;                         // by finding number: named by a link
    std::size_t linked_hosts_ = 0;                              // 1 + the highest host number a link names
    std::unordered_map<std::string, std::size_t> host_by_name_; // report name -> latest host number
};

} // namespace orvanta
