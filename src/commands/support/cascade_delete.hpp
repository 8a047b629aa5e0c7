#pragma once

#include "core/result.hpp"
#include "db/database.hpp"
#include "db/bulk_write.hpp"
#include "db/page_cache.hpp"

#include <initializer_list>
#include <string>

namespace orvanta {

// Runs the statements of a cascading delete in their order inside one transaction, each with ?1 bound
// to `id`. The first failure rolls everything back and is the answer. A scan's hundreds of thousands of
// host links are removed from three indexes (two of them in random order) besides their table, about
// 100 MB of keyed pages for 300,000 links: a page cache larger than the connection's keeps them from
// being decrypted and encrypted again as they leave and re-enter it, so the delete costs less than the
// import.
//
// Nearly every page the delete touches is journaled, in a rollback journal or the write-ahead log alike,
// so the delete needs about as much free space as the scan takes (92.5 MiB with a rollback journal, 92.9
// MiB in WAL mode for the scan of a file at the size limit). It takes the rollback journal, the smaller,
// which goes when the transaction ends (RollbackJournalWrite); should the switch be refused, the commit
// gives the log's space back (Transaction).
inline Result<void> delete_in_order(Database& db, std::initializer_list<char const*> statements,
                                    std::string const& id)
{
    LargerPageCache const cache(db, 128);
    RollbackJournalWrite journal(db);
    auto deleted = db.with_transaction([&]() -> Result<void> {
        for (char const* sql : statements)
            TRY(execute(db, sql, params(id)));
        return {};
    });
    journal.restore();
    return deleted;
}

} // namespace orvanta
