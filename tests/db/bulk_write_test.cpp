#include "db/bulk_write.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

template <class T>
T unwrap(Result<T> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
    return std::move(result).release_value();
}

// The error a call answered, or a note that it answered a value.
template <class T>
std::string answer_of(Result<T> const& result)
{
    return result.ok() ? "(a value)" : result.error().message;
}

void require(Result<void> const& result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
}

constexpr char const* key =
    "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";";

// Rows of about 4,000 bytes whose text follows from their number, so that a reader can tell each row's
// content from its number alone: one page and a bit each.
std::string insert_rows(int from, int to)
{
    return "WITH RECURSIVE c(i) AS (SELECT " + std::to_string(from) +
           " UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(to) +
           ") INSERT INTO t SELECT i, replace(hex(zeroblob(1000)), '00', printf('%04d', i)) FROM c;";
}

// Files of the process may not grow past `bytes` while it lives: a write beyond fails (EFBIG) as on a
// full disk, instead of the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGXFSZ, &ignore, &signal_) != 0 || ::getrlimit(RLIMIT_FSIZE, &limit_) != 0)
            throw std::runtime_error("cannot set a file size limit");
        rlimit lower = limit_;
        lower.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &lower) != 0)
            throw std::runtime_error("cannot set a file size limit");
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;
    ~FileSizeLimit()
    {
        (void)::setrlimit(RLIMIT_FSIZE, &limit_);
        (void)::sigaction(SIGXFSZ, &signal_, nullptr);
    }

private:
    struct sigaction signal_ {};
    rlimit limit_{};
};

// Where a fault strikes during a commit, and what it does there: an I/O error answered to SQLite, as a
// failing disk would, or the end of the process (SIGKILL, as kill -9 or a power cut would).
enum class FaultAt { journal_write, database_write, database_sync, journal_delete, after_journal_delete };
enum class FaultDoes { io_error, kill };

struct Fault {
    FaultAt at = FaultAt::database_write;
    FaultDoes does = FaultDoes::io_error;
    int nth = 1; // the nth operation of its kind strikes
    bool armed = false;
    int seen = 0;
};

Fault fault; // the one plan of the faulty file layer below

bool strikes(FaultAt at)
{
    if (!fault.armed || fault.at != at || ++fault.seen != fault.nth)
        return false;
    if (fault.does == FaultDoes::kill)
        ::kill(::getpid(), SIGKILL);
    return true;
}

// A file layer (a VFS, registered through SQLite's public interface) that hands everything to the
// system's own and strikes as `fault` says: writes and syncs of the database file, writes of the
// rollback journal, the journal's deletion (SQLite's commit point in that mode).
struct FaultyFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool database;
    bool journal;
};

sqlite3_vfs* system_vfs()
{
    static sqlite3_vfs* const vfs = sqlite3_vfs_find("unix");
    return vfs;
}

sqlite3_file* real_of(sqlite3_file* file)
{
    return reinterpret_cast<FaultyFile*>(file)->real;
}

int faulty_write(sqlite3_file* file, void const* data, int amount, sqlite3_int64 offset)
{
    auto const* f = reinterpret_cast<FaultyFile*>(file);
    if ((f->database && strikes(FaultAt::database_write)) || (f->journal && strikes(FaultAt::journal_write)))
        return SQLITE_IOERR_WRITE;
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

int faulty_sync(sqlite3_file* file, int flags)
{
    auto const* f = reinterpret_cast<FaultyFile*>(file);
    if (f->database && strikes(FaultAt::database_sync))
        return SQLITE_IOERR_FSYNC;
    return f->real->pMethods->xSync(f->real, flags);
}

int faulty_close(sqlite3_file* file)
{
    sqlite3_file* real = real_of(file);
    int const rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}

// The rest is handed on as it is.
sqlite3_io_methods const faulty_methods = {
    2, // up to the shared-memory calls that WAL mode needs; no memory mapping
    faulty_close,
    [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
        return real_of(f)->pMethods->xRead(real_of(f), p, n, o);
    },
    faulty_write,
    [](sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); },
    faulty_sync,
    [](sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
    [](sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); },
    [](sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); },
    [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
    [](sqlite3_file* f, int op, void* arg) {
        return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
    },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file* f, int delete_flag) { return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag); },
    nullptr,
    nullptr,
};

int faulty_open(sqlite3_vfs*, char const* name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* f = reinterpret_cast<FaultyFile*>(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    int const rc = system_vfs()->xOpen(system_vfs(), name, f->real, flags, out_flags);
    if (f->real->pMethods != nullptr)
        f->base.pMethods = &faulty_methods; // xClose is owed even when the open failed
    return rc;
}

int faulty_delete(sqlite3_vfs*, char const* name, int sync_dir)
{
    bool const journal = std::string_view(name).ends_with("-journal");
    if (journal && strikes(FaultAt::journal_delete))
        return SQLITE_IOERR_DELETE;
    int const rc = system_vfs()->xDelete(system_vfs(), name, sync_dir);
    if (journal && rc == SQLITE_OK)
        (void)strikes(FaultAt::after_journal_delete);
    return rc;
}

// Installs the faulty layer as the default one while it lives; every connection opened meanwhile uses it.
class FaultyFiles {
public:
    FaultyFiles()
    {
        vfs_ = *system_vfs();
        vfs_.zName = "faulty";
        vfs_.szOsFile = static_cast<int>(sizeof(FaultyFile)) + system_vfs()->szOsFile;
        vfs_.pNext = nullptr;
        vfs_.xOpen = faulty_open;
        vfs_.xDelete = faulty_delete;
        if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK)
            throw std::runtime_error("cannot register the faulty file layer");
        fault = {};
    }
    FaultyFiles(FaultyFiles const&) = delete;
    FaultyFiles& operator=(FaultyFiles const&) = delete;
    ~FaultyFiles()
    {
        fault = {};
        (void)sqlite3_vfs_unregister(&vfs_);
        (void)sqlite3_vfs_register(system_vfs(), 1);
    }

private:
    sqlite3_vfs vfs_{};
};

class LargeCommitTest : public ::testing::Test {
protected:
    fs::path path() const { return folder_ / "t.db"; }

    Database open(char const* journal_mode)
    {
        auto db = unwrap(Database::open(path()));
        require(db.execute_batch(key));
        require(db.execute_batch(std::string("PRAGMA journal_mode=") + journal_mode));
        require(db.execute_batch("PRAGMA cache_size=-32768")); // the whole commit stays in the cache
        require(db.execute_batch("CREATE TABLE IF NOT EXISTS t(n INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
        return db;
    }

    // Reads the file anew: every row has the content its number gives, every page's HMAC holds, and no
    // two pages share an IV (the 16 bytes at the head of each page's 80-byte reserved tail).
    void expect_intact(std::int64_t rows)
    {
        auto db = unwrap(Database::open(path()));
        require(db.execute_batch(key));
        auto const count = [&](char const* sql) {
            return unwrap(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }));
        };
        EXPECT_EQ(count("SELECT count(*) FROM t"), rows);
        EXPECT_EQ(
            count("SELECT count(*) FROM t WHERE v = replace(hex(zeroblob(1000)), '00', printf('%04d', n))"),
            rows);
        auto const failures = unwrap(query_list(db, "PRAGMA cipher_integrity_check", no_params(),
                                                [](Statement& s) { return s.text(0); }));
        EXPECT_TRUE(failures.empty()) << failures.front();
        auto const structure = unwrap(
            query_list(db, "PRAGMA integrity_check", no_params(), [](Statement& s) { return s.text(0); }));
        EXPECT_EQ(structure, std::vector<std::string>{"ok"});

        std::ifstream raw(path(), std::ios::binary);
        std::string page(4096, '\0');
        std::set<std::string> ivs;
        std::size_t pages = 0;
        while (raw.read(page.data(), static_cast<std::streamsize>(page.size()))) {
            ivs.insert(page.substr(4096 - 80, 16));
            ++pages;
        }
        EXPECT_EQ(ivs.size(), pages) << "a page shares its IV";
    }

    // 200 rows committed, then the import's kind of commit: 2,800 new rows and a change to every
    // seventh old one, in one transaction with a rollback journal, the file otherwise in WAL mode.
    Result<void> large_commit(Database& db)
    {
        RollbackJournalWrite journal(db);
        if (!journal.switched())
            return Error("the file stayed in WAL mode", "");
        auto transaction = unwrap(Transaction::begin(db));
        require(db.execute_batch(insert_rows(201, 3000)));
        require(db.execute_batch("UPDATE t SET v = replace(hex(zeroblob(1000)), '00', printf('%04d', n)) "
                                 "WHERE n % 7 = 0"));
        fault.armed = true;
        auto committed = transaction.commit();
        fault.armed = false;
        return committed;
    }

    void write_first_rows()
    {
        auto db = open("WAL");
        require(db.execute_batch(insert_rows(1, 200)));
    }

    orvanta::testing::TempDir folder_;
};

// A commit of some 2,800 new pages and changes to existing ones, in both journal modes: the file must
// read back whole.
TEST_F(LargeCommitTest, ACommitReadsBackWhole)
{
    for (char const* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        std::error_code ignored;
        fs::remove(path(), ignored);
        fs::remove(fs::path(path()).concat("-wal"), ignored);
        {
            auto db = open(mode);
            require(db.execute_batch(insert_rows(1, 300)));
            auto transaction = unwrap(Transaction::begin(db));
            require(db.execute_batch(insert_rows(301, 2500)));
            require(db.execute_batch("UPDATE t SET v = replace(hex(zeroblob(1000)), '00', printf('%04d', n)) "
                                     "WHERE n % 7 = 0"));
            require(transaction.commit());
        }
        expect_intact(2500);
    }
}

// The file stops growing half-way through the commit's writes (a file size limit, as a full disk
// would): the commit fails, the file keeps what it held before, and the same commit succeeds once
// there is room.
TEST_F(LargeCommitTest, ACommitThatFailsHalfWayLeavesTheFileAsItWas)
{
    write_first_rows();
    auto const before = fs::file_size(path());
    {
        auto db = open("WAL");
        Result<void> committed;
        {
            FileSizeLimit const limit(before +
                                      (std::uintmax_t{4} << 20)); // about a third of the new pages fit
            committed = large_commit(db);
        }
        EXPECT_FALSE(committed.ok());
        EXPECT_FALSE(db.in_transaction());
    }
    expect_intact(200);
    EXPECT_EQ(fs::file_size(path()), before);

    {
        auto db = open("WAL");
        require(large_commit(db));
    }
    expect_intact(3000);
}

// A failing disk answers an error, or the process dies (kill -9), at each step of the commit: the file
// then holds either everything it held before or the whole commit, never a part, and takes the same
// commit afterwards. A kill before the journal is gone leaves a hot journal that the next open rolls
// back; after it, the commit stands.
TEST_F(LargeCommitTest, AFaultAtAnyStepOfACommitLosesNothing)
{
    struct Case {
        char const* name;
        FaultAt at;
        FaultDoes does;
        int nth;
        bool committed; // what the file holds afterwards: the commit, or what it held before
    };
    Case const cases[] = {
        {"the journal's first write fails", FaultAt::journal_write, FaultDoes::io_error, 1, false},
        {"the database's first write fails", FaultAt::database_write, FaultDoes::io_error, 1, false},
        {"a database write half-way fails", FaultAt::database_write, FaultDoes::io_error, 1500, false},
        {"the database's sync fails", FaultAt::database_sync, FaultDoes::io_error, 1, false},
        {"the journal cannot be deleted", FaultAt::journal_delete, FaultDoes::io_error, 1, false},
        {"killed at the journal's first write", FaultAt::journal_write, FaultDoes::kill, 1, false},
        {"killed half-way through the database writes", FaultAt::database_write, FaultDoes::kill, 1500,
         false},
        {"killed at the database's sync", FaultAt::database_sync, FaultDoes::kill, 1, false},
        {"killed before the journal is deleted", FaultAt::journal_delete, FaultDoes::kill, 1, false},
        {"killed once the journal is deleted", FaultAt::after_journal_delete, FaultDoes::kill, 1, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        for (char const* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(fs::path(path()).concat(suffix), ignored);
        write_first_rows();
        {
            FaultyFiles const faulty;
            fault.at = c.at;
            fault.does = c.does;
            fault.nth = c.nth;
            if (c.does == FaultDoes::kill) {
                pid_t const child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    bool ok = false;
                    try {
                        auto db = open("WAL");
                        ok = large_commit(db).ok();
                    } catch (...) {
                    }
                    ::_exit(ok ? 3 : 4); // not killed: the fault never struck
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << "the child ended with status " << status;
            } else {
                auto db = open("WAL");
                auto const committed = large_commit(db);
                EXPECT_GE(fault.seen, c.nth) << "the fault never struck";
                EXPECT_FALSE(committed.ok());
                EXPECT_FALSE(db.in_transaction());
            }
        }
        expect_intact(c.committed ? 3000 : 200);
        if (c.committed)
            continue;
        {
            auto db = open("WAL");
            require(large_commit(db));
        }
        expect_intact(3000);
    }
}

// A write the disk refuses half-way, when its undo must be written where the disk refuses too (the file
// is larger than the limit, the journal fits within it): SQLite keeps the earlier pages in the journal
// and puts them back at the next read that the disk lets through. Until then every statement, a read or
// a list as much as a write, answers that the change could not be undone, never rows of the
// half-written file; once the limit is gone, the next statement finds the file as it was.
TEST_F(LargeCommitTest, AWriteThatCouldNotBeUndoneAnswersSoUntilItIs)
{
    {
        auto db = open("WAL");
        require(db.execute_batch(insert_rows(1, 2000)));
    }
    auto const journal_file = fs::path(path()).concat("-journal");
    auto db = open("WAL");
    auto const delete_half = [&]() -> Result<void> {
        RollbackJournalWrite journal(db);
        EXPECT_TRUE(journal.switched());
        auto transaction = unwrap(Transaction::begin(db));
        require(db.execute_batch("DELETE FROM t WHERE n % 2 = 0"));
        return transaction.commit();
    };
    auto const rows = [&] {
        return query_one(db, "SELECT count(*) FROM t", no_params(),
                         [](Statement& s) { return s.integer(0); });
    };
    {
        FileSizeLimit const limit(fs::file_size(path()) * 85 / 100);
        EXPECT_FALSE(delete_half().ok());
        ASSERT_GT(fs::file_size(journal_file), 0u) << "the undo was written after all";

        auto const list = query_list(db, "SELECT n FROM t ORDER BY n", no_params(),
                                     [](Statement& s) { return s.integer(0); });
        auto const in_transaction = [&] {
            auto transaction = unwrap(Transaction::begin(db));
            return db.execute_batch("INSERT INTO t VALUES (9998, 'x')");
        };
        for (auto const& answer : {answer_of(rows()), answer_of(list), answer_of(in_transaction()),
                                   answer_of(db.execute_batch("INSERT INTO t VALUES (9999, 'x')"))})
            EXPECT_EQ(answer, unfinished_undo_text);
    }
    ASSERT_EQ(unwrap(rows()), 2000);
    EXPECT_FALSE(fs::exists(journal_file));
    require(delete_half());
    expect_intact(1000);
}

// The keys go back on only once the transaction has ended, and a transaction that is still open is
// the caller's: restoring then neither ends it nor loses what it wrote.
TEST(ForeignKeysOffTest, LeavesATransactionItDoesNotOwnOpen)
{
    orvanta::testing::TempDir folder;
    auto db = unwrap(Database::open(folder / "keys.db"));
    require(db.execute_batch("PRAGMA foreign_keys=ON; CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                             "CREATE TABLE child (parent INTEGER REFERENCES parent (id));"));
    auto const keys_on = [&] {
        return unwrap(
            query_one(db, "PRAGMA foreign_keys", no_params(), [](Statement& s) { return s.integer(0); }));
    };
    ForeignKeysOff keys(db);
    ASSERT_TRUE(keys.switched());
    require(db.execute_batch("BEGIN; INSERT INTO child VALUES (7);"));

    keys.restore();
    EXPECT_TRUE(db.in_transaction());
    EXPECT_TRUE(keys.switched());
    EXPECT_EQ(keys_on(), 0);

    require(db.execute_batch("COMMIT;"));
    EXPECT_EQ(unwrap(query_one(db, "SELECT count(*) FROM child", no_params(),
                               [](Statement& s) { return s.integer(0); })),
              1);
    keys.restore();
    EXPECT_FALSE(keys.switched());
    EXPECT_EQ(keys_on(), 1);
}

} // namespace
