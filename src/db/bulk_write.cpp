#include "db/bulk_write.hpp"

#include "db/sqlcipher_unit.h"
#include "logging/logger.hpp"

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <stop_token>
#include <system_error>

#include <string>
#include <utility>

namespace orvanta {

namespace {

// The pragma answers the mode in force afterwards, which is the old one when the change was refused.
Result<std::string> set_journal_mode(Database& db, char const* mode)
{
    return query_one(db, std::string("PRAGMA journal_mode=") + mode, no_params(),
                     [](Statement& row) { return row.text(0); });
}

} // namespace

RollbackJournalWrite::RollbackJournalWrite(Database& db)
{
    if (db.in_transaction())
        return;
    auto const mode = set_journal_mode(db, "DELETE");
    if (mode && *mode == "delete")
        db_ = &db;
    else
        log_event(LogLevel::Debug, target_db_bulk_write, "Large write stays in WAL mode",
                  {field("reason", mode ? "journal mode " + *mode : mode.error().message)});
}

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
    Database* db = std::exchange(db_, nullptr);
    if (db == nullptr)
        return;
    // The pragma is silently ignored inside a transaction; none is open here unless a roll back failed.
    if (db->in_transaction())
        (void)db->execute_batch("ROLLBACK");
    auto const on = db->execute_batch("PRAGMA foreign_keys=ON");
    auto const enabled =
        query_one(*db, "PRAGMA foreign_keys", no_params(), [](Statement& row) { return row.integer(0); });
    if (!on || !enabled || *enabled != 1)
        log_event(LogLevel::Error, target_db_bulk_write, "Foreign keys could not be switched on again",
                  {field("error", !on ? on.error().message : "the connection keeps them off")});
}

WritebackDuringCommit::WritebackDuringCommit(Database const& db)
{
    if (!names_database_file(db.path()))
        return;
    auto file = open_regular_file(db.path(), FinalLink::Refuse);
    if (!file)
        return;
    file_ = std::move(file).release_value();
    try {
        thread_ = std::jthread([this](std::stop_token stop) {
            std::unique_lock lock(mutex_);
            while (!stop.stop_requested()) {
                (void)::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
                stop_.wait_for(lock, stop, std::chrono::milliseconds(3), [] { return false; });
            }
        });
    } catch (std::system_error const&) {
        // no second thread: the commit's fsync writes everything, as it would anyway
    }
}

LargeCommit::LargeCommit(Database& db)
{
    if (orvanta_sqlcipher_large_commit_begin(db.handle()) != 0)
        db_ = &db;
}

LargeCommit::~LargeCommit()
{
    (void)end();
}

LargeCommit::Figures LargeCommit::end()
{
    Database* db = std::exchange(db_, nullptr);
    if (db == nullptr)
        return {};
    orvanta_large_commit_figures figures{};
    // Everything gathered has been written by the commit's own sync; what a failed commit left is
    // written now, in order, before the file is used again.
    if (int const rc = orvanta_sqlcipher_large_commit_end(db->handle(), &figures); rc != SQLITE_OK)
        log_event(LogLevel::Error, target_db_bulk_write,
                  "Writes gathered during a commit could not be written",
                  {field("error", sqlite3_errstr(rc))});
    return {static_cast<std::uint64_t>(figures.pages_prepared),
            static_cast<std::uint64_t>(figures.gathered_writes)};
}

Error foreign_key_violation_error()
{
    return Error("FOREIGN KEY constraint failed", "extended result code " +
                                                      std::to_string(SQLITE_CONSTRAINT_FOREIGNKEY) + " (" +
                                                      sqlite3_errstr(SQLITE_CONSTRAINT_FOREIGNKEY) + ")");
}

} // namespace orvanta
