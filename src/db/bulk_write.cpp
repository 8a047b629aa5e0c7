/*
 * Holds two scope guards that change a connection setting for one large write and put it back
 * afterwards. Each constructor makes the switch outside a transaction, reads back what SQLite
 * really did, and keeps the database pointer only if the change took hold. That pointer is the
 * whole state: restore and the destructor act only while it is set. A guard must therefore be
 * created before the transaction begins and restored after it ends, and the Database must outlive
 * it.
 */
#include "db/bulk_write.hpp"

#include "logging/logger.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace orvanta {

namespace {

// The pragma answers the mode in force afterwards, which is the old one when the change was refused. It
// runs on its own, as no transaction may be open for it.
Result<std::string> set_journal_mode(Database& db, char const* mode)
{
    auto statement = TRY(db.prepare(std::string("PRAGMA journal_mode=") + mode));
    if (!TRY(statement.step()))
        return Error("PRAGMA journal_mode answered no mode");
    return statement.text(0);
}

} // namespace

RollbackJournalWrite::RollbackJournalWrite(Database& db)
{
    if (db.in_transaction() || db.read_only())
        return;
    auto const mode = set_journal_mode(db, "DELETE");
    // On an error or another mode the pointer stays null, so restore later has nothing to undo.
    if (mode && *mode == "delete")
        db_ = &db;
    else
        log_event(LogLevel::Debug, target_db_bulk_write, "Large write stays in WAL mode",
                  {field("reason", mode ? "journal mode " + *mode : mode.error().message)});
}

// The source is left with a null pointer, so only one of the two guards switches the mode back.
RollbackJournalWrite::RollbackJournalWrite(RollbackJournalWrite&& other) noexcept
    : db_(std::exchange(other.db_, nullptr))
{
}

RollbackJournalWrite::~RollbackJournalWrite()
{
    restore();
}

void RollbackJournalWrite::restore()
{
    // Cleared before the attempt, so the destructor does not repeat it after an explicit call,
    // even one that failed.
    Database* db = std::exchange(db_, nullptr);
    if (db == nullptr)
        return;
    auto const mode = set_journal_mode(*db, "WAL");
    if (!mode || *mode != "wal")
        log_event(LogLevel::Warn, target_db_bulk_write, "WAL mode could not be set again after a large write",
                  {field("error", mode ? "journal mode " + *mode : mode.error().message)});
}

ForeignKeysOff::ForeignKeysOff(Database& db)
{
    if (db.in_transaction() || !db.execute_batch("PRAGMA foreign_keys=OFF"))
        return;
    auto const enabled =
        query_one(db, "PRAGMA foreign_keys", no_params(), [](Statement& row) { return row.integer(0); });
    if (enabled && *enabled == 0)
        db_ = &db;
    else
        (void)db.execute_batch("PRAGMA foreign_keys=ON");
}

ForeignKeysOff::ForeignKeysOff(ForeignKeysOff&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

ForeignKeysOff::~ForeignKeysOff()
{
    restore();
}

void ForeignKeysOff::restore()
{
    if (db_ == nullptr)
        return;
    // The pragma is silently ignored inside a transaction, and one still open is not ours to end.
    if (db_->in_transaction()) {
        // The pointer is kept on this path, so a later call or the destructor can try again.
        log_event(LogLevel::Error, target_db_bulk_write, "Foreign keys could not be switched on again",
                  {field("error", "a transaction is still open")});
        return;
    }
    // From here on there is one attempt only, and a failure is logged, not returned.
    Database* db = std::exchange(db_, nullptr);
    auto const on = db->execute_batch("PRAGMA foreign_keys=ON");
    auto const enabled =
        query_one(*db, "PRAGMA foreign_keys", no_params(), [](Statement& row) { return row.integer(0); });
    if (!on || !enabled || *enabled != 1)
        log_event(LogLevel::Error, target_db_bulk_write, "Foreign keys could not be switched on again",
                  {field("error", !on ? on.error().message : "the connection keeps them off")});
}

Error foreign_key_violation_error()
{
    // The detail follows the "extended result code N (text)" form that database_error gives, so a
    // violation found by the writer's own check reads like one from SQLite.
    return Error("FOREIGN KEY constraint failed", "extended result code " +
                                                      std::to_string(SQLITE_CONSTRAINT_FOREIGNKEY) + " (" +
                                                      sqlite3_errstr(SQLITE_CONSTRAINT_FOREIGNKEY) + ")");
}

} // namespace orvanta
