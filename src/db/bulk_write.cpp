#include "db/bulk_write.hpp"

#include "logging/logger.hpp"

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

} // namespace orvanta
