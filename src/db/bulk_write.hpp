#pragma once

#include "db/database.hpp"

namespace orvanta {

inline constexpr char const* target_db_bulk_write = "orvanta_report_lib::db::bulk_write";

// One large write transaction (a whole scan's rows written or deleted) runs with a rollback journal
// instead of the write-ahead log, which is put back as soon as the transaction has ended, whatever its
// outcome; the file keeps its WAL mode everywhere else.
//
// In WAL mode every page of such a transaction is written twice (into the log, then by the checkpoint
// at the commit into the database file), a page that leaves the page cache before the commit and comes
// back makes SQLite work out the checksums of every later frame again at the commit, and the log file
// stays as large as the whole transaction until the connection closes. With a rollback journal, a new
// page is written once, in its place in the file, and only the earlier content of pages that existed
// before goes to the journal. The journal is as safe: a commit is atomic and durable, and the journal
// of an import that was cut off is rolled back the next time the file is opened (unlock then sets WAL
// mode again).
//
// The switch needs the only connection to the file, outside any transaction. When SQLite refuses it,
// the write runs in WAL mode as before. A connection that cannot write (the one without a key) is left
// as it is: switching back to WAL mode would be the one write it makes.
class RollbackJournalWrite {
public:
    explicit RollbackJournalWrite(Database& db);
    RollbackJournalWrite(RollbackJournalWrite&& other) noexcept;
    RollbackJournalWrite& operator=(RollbackJournalWrite&&) = delete;
    RollbackJournalWrite(RollbackJournalWrite const&) = delete;
    ~RollbackJournalWrite();

    bool switched() const { return db_ != nullptr; }

    // Puts WAL mode back, once the transaction has ended; the destructor does it otherwise. A failure
    // is logged: the data is safe either way, and the next unlock sets WAL mode.
    void restore();

private:
    Database* db_ = nullptr; // set while the file is in rollback-journal mode
};

// One large write transaction that checks its own rows runs with foreign keys switched off, and they are
// switched on again as soon as the transaction has ended (the pragma cannot change inside one). The
// writer must then check every reference its rows make itself, before its commit (ScanStore does, with
// its own counts and foreign_key_violation_error); SQLite would otherwise look every parent up once per
// row. The switch is refused inside a transaction: the keys then stay on and switched() is false.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Database& db);
    ForeignKeysOff(ForeignKeysOff&& other) noexcept;
    ForeignKeysOff& operator=(ForeignKeysOff&&) = delete;
    ForeignKeysOff(ForeignKeysOff const&) = delete;
    ~ForeignKeysOff();

    bool switched() const { return db_ != nullptr; }
    // Switches them on again, once the transaction has ended; the destructor does it otherwise. While a
    // transaction is still open it refuses (and logs it): the transaction and the keys stay as they are,
    // and a later call switches the keys on.
    void restore();

private:
    Database* db_ = nullptr; // set while foreign keys are off
};

// The error SQLite answers when a row breaks a foreign key: its message and extended result code.
Error foreign_key_violation_error();

} // namespace orvanta
