#pragma once

#include "db/database.hpp"

namespace orvanta {

// Gives back the disk space of the write-ahead log after a large write has been committed. SQLite
// copies the log into the database file at the commit but keeps the log file at its largest size for
// reuse, until the connection closes: after an import at the size limit, as large again as the whole
// scan. With the log copied, truncating it is cheap. Only a hint: when it cannot be done (a reader
// still needs the log), the log keeps its size and is reused.
inline void shrink_write_ahead_log(Database& db)
{
    (void)db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace orvanta
