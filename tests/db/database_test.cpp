#include "db/bulk_write.hpp"
#include "db/database.hpp"
#include "support/forked_child.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Binding the result to a const reference evaluates the expression once and keeps a temporary
// alive until its message is printed. ASSERT_TRUE returns from the enclosing function, so the
// macro fits only functions and lambdas that return void, and inside a lambda it ends the lambda,
// not the test.
#define ASSERT_OK(expression)                                                                                \
    do {                                                                                                     \
        auto const& ok_result_ = (expression);                                                               \
        ASSERT_TRUE(ok_result_.ok()) << ok_result_.error().message;                                          \
    } while (0)

// Hands out the value or ends the test (gtest reports the exception as the failure).
template <class T>
T unwrap(Result<T> result)
{
    // The exception unwinds through the test body, so locals such as open connections and
    // transactions are destroyed on the way out. That makes this usable in helpers with a return
    // value, where ASSERT_OK does not compile.
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
    return std::move(result).release_value();
}

// Success becomes the text "(no error)", so a single EXPECT_EQ covers both outcomes and prints the
// actual message when they differ.
std::string error_of(Result<void> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

// A Result<void> argument takes the plain overload above, since a non-template function wins over
// an equally good template.
template <class T>
std::string error_of(Result<T> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

// Builds the expected detail from the number and sqlite's generic text for it, which is
// independent of any connection. SQLITE_BUSY, for instance, gives "extended result code 5
// (database is locked)".
std::string detail_for(int code)
{
    return "extended result code " + std::to_string(code) + " (" + sqlite3_errstr(code) + ")";
}

// The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600. A file that
// cannot be examined gives 0, which fails a comparison with 0600 instead of passing unnoticed.
unsigned mode_of(fs::path const& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The statement must yield an integer in its first column. A failing query or another storage
// class throws through unwrap, so a count is not mistaken for 0.
std::int64_t count_rows(Database& db, std::string_view sql)
{
    return unwrap(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }));
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // pattern holds the real folder name afterwards. If the assertion fails here, gtest does
        // not run the test body.
        std::string pattern = (fs::temp_directory_path() / "orvanta-db-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path file(std::string const& name) const { return folder_ / name; }
    // Two calls with the same name give two separate connections to one file, which the locking
    // test depends on.
    Database open(std::string const& name = "test.db") { return unwrap(Database::open(file(name))); }

    fs::path folder_;
};

// ---- opening ------------------------------------------------------------------------------------------

TEST_F(DatabaseTest, NewFilesAreOwnerOnlyWhateverTheUmask)
{
    // With umask 022 a file created as 0644 stays 0644, so 0600 has to come from the open call
    // itself. The last case starts with an empty file already at 0644, where a creation mode has
    // no effect and the permissions of the existing file must be tightened.
    struct Case {
        char const* label;
        mode_t umask_value;
        bool as_uri;
        bool exists_empty_0644;
    } const cases[] = {
        {"missing file, usual umask", 022, false, false},
        {"missing file, open umask", 0, false, false},
        {"missing file named by URI", 022, true, false},
        {"existing empty file", 022, false, true},
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const path = file("mode" + std::to_string(n++) + ".db");
        if (c.exists_empty_0644) {
            std::ofstream{path};
            fs::permissions(path, fs::perms(0644));
        }
        // The umask belongs to the whole process, so it is put back before ASSERT_OK, which could
        // otherwise return with the changed value still in force for later tests.
        mode_t const previous = ::umask(c.umask_value);
        auto db = Database::open(c.as_uri ? fs::path("file:" + path.string()) : path);
        ::umask(previous);
        ASSERT_OK(db);
        EXPECT_EQ(mode_of(path), 0600u);

        // sqlite gives the side files the database file's mode.
        ASSERT_OK(db->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
        // The side files exist because WAL mode is on and a row was written. They are examined
        // while the connection is open, since closing the last connection normally deletes them.
        EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(path.string() + "-shm"), 0600u);
    }
}

// The connection the program holds before a key exists writes nothing, whatever it is asked: a fresh
// file stays empty (so a vault can still be made over it), and no side file appears beside it.
TEST_F(DatabaseTest, TheConnectionWithoutAKeyWritesNothing)
{
    auto const path = file("fresh.db");
    auto db = Database::open_without_key(path);
    ASSERT_OK(db);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_TRUE(db->read_only());
    {
        // Nothing may be switched on a connection that cannot write. The inner scope ends this
        // object's life before the statements below run.
        RollbackJournalWrite journal(*db);
        EXPECT_FALSE(journal.switched());
    }
    for (char const* sql : {"PRAGMA journal_mode=WAL", "PRAGMA journal_mode=DELETE", "CREATE TABLE t(x)",
                            "PRAGMA user_version=3", "BEGIN IMMEDIATE", "VACUUM"})
        (void)db->execute_batch(sql);
    // Ignoring a write without saying so is not enough for CREATE TABLE, which has to come back as
    // an error.
    EXPECT_FALSE(db->execute_batch("CREATE TABLE t(x)").ok());
    EXPECT_EQ(fs::file_size(path), 0u);
    for (char const* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(path.string() + side)) << side;
}

TEST_F(DatabaseTest, OpenFailuresAreErrors)
{
    // The explicit length 11 counts three letters, the NUL and the seven characters of "name.db";
    // without it the string would end at the NUL.
    auto with_nul = Database::open(folder_ / std::string("bad\0name.db", 11));
    ASSERT_FALSE(with_nul.ok());
    EXPECT_EQ(with_nul.error().message.rfind("path contains a NUL byte at position ", 0), 0u);
    // A C file call given this path would stop at the NUL and create "bad", so its absence shows
    // that the path was refused before it got that far.
    EXPECT_FALSE(fs::exists(file("bad")));

    auto missing_folder = Database::open(folder_ / "missing" / "test.db");
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().message, "unable to open database file");
    // rfind with position 0 is a prefix test, so the detail may go on after the code and its text.
    EXPECT_EQ(missing_folder.error().detail.rfind(detail_for(SQLITE_CANTOPEN), 0), 0u);
}

TEST_F(DatabaseTest, WaitsFiveSecondsForALock)
{
    auto db = open();
    auto timeout =
        query_one(db, "PRAGMA busy_timeout", no_params(), [](Statement& s) { return s.integer(0); });
    ASSERT_OK(timeout);
    EXPECT_EQ(*timeout, 5000);
}

TEST_F(DatabaseTest, ALockHeldByAnotherConnectionMakesAWriterWaitThenFail)
{
    auto db = open();
    ASSERT_OK(db.execute_batch("CREATE TABLE t(x);"));
    auto other = open();
    // BEGIN IMMEDIATE takes the write lock at once and the open transaction keeps it, so the other
    // connection's insert can only wait and then give up.
    ASSERT_OK(other.execute_batch("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));

    // Shorter than the real 5 s, but a whole second: sqlite built without usleep retries in 1 s steps and
    // gives up at once on any timeout below that.
    sqlite3_busy_timeout(db.handle(), 1000);
    auto const start = std::chrono::steady_clock::now();
    auto written = execute(db, "INSERT INTO t VALUES (2)", no_params());
    auto const waited = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "database is locked");
    EXPECT_EQ(written.error().detail, detail_for(SQLITE_BUSY));
    // The bound sits a little under the 1000 ms timeout to leave room for timer rounding. An
    // insert that failed without waiting would finish far below it.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    ASSERT_OK(other.execute_batch("ROLLBACK;"));
}

// ---- error texts --------------------------------------------------------------------------------------

TEST_F(DatabaseTest, FailuresCarryTheConnectionsMessageAndExtendedCode)
{
    auto db = open();
    ASSERT_OK(db.execute_batch("PRAGMA foreign_keys=ON;"
                               "CREATE TABLE parent(id TEXT PRIMARY KEY);"
                               "CREATE TABLE child(id TEXT PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES "
                               "parent(id), v INTEGER CHECK(v > 0));"
                               "INSERT INTO parent VALUES ('p'); INSERT INTO child VALUES ('c', 'p', 1);"));
    // Each insert breaks one constraint: 'd' is an unused id, so the fault lies in the other
    // columns, while 'c' repeats an id with otherwise valid values. For that repeat sqlite says
    // UNIQUE in its message but uses the primary key code, so message and code have to be checked
    // separately.
    struct Case {
        char const* sql;
        char const* message;
        int code;
    } const cases[] = {
        {"INSERT INTO child VALUES ('d', 'nobody', 1)", "FOREIGN KEY constraint failed",
         SQLITE_CONSTRAINT_FOREIGNKEY},
        {"INSERT INTO child VALUES ('d', 'p', 0)", "CHECK constraint failed: v > 0", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO child VALUES ('d', NULL, 1)", "NOT NULL constraint failed: child.parent_id",
         SQLITE_CONSTRAINT_NOTNULL},
        {"INSERT INTO child VALUES ('c', 'p', 1)", "UNIQUE constraint failed: child.id",
         SQLITE_CONSTRAINT_PRIMARYKEY},
        {"SELECT * FROM x", "no such table: x", SQLITE_ERROR},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto outcome = execute(db, c.sql, no_params());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().message, c.message);
        EXPECT_EQ(outcome.error().detail, detail_for(c.code));
        // The connection itself reports extended codes, not only the error we built (the helper has
        // ended its transaction since, so the statement runs once more on its own).
        if (auto statement = db.prepare(c.sql); statement) {
            // The constraint cases prepare well and fail in step. The missing table already fails
            // in prepare, which skips this branch and leaves the code of the prepare on the
            // connection.
            EXPECT_FALSE(statement->step().ok());
        }
        // sqlite3_errcode tells of the most recent call on the connection, so no other database
        // call may come between the failure and this line.
        EXPECT_EQ(sqlite3_errcode(db.handle()), c.code);
    }
}

// Readers with different value types get one return type this way, so they fit the same
// std::function in the case table. The error passes through unchanged.
template <class T>
Result<void> without_value(Result<T> result)
{
    if (!result)
        return result.release_error();
    return {};
}

// A keyed file holding one value that runs over several overflow pages, the last of which is overwritten.
// SQLCipher hands that page on as zeroes, which end the chain as if it were whole, and only puts the
// pager into an error state that the end of the transaction clears: each way of reading the value is
// the damaged text, never the value with zeroes, and the rows on sound pages still read.
TEST_F(DatabaseTest, AValueWhoseLastOverflowPageFailsItsAuthenticationIsTheDamagedTextWhereverItIsRead)
{
    // The quoted x'...' form hands SQLCipher 32 raw key bytes as 64 hex digits, so no passphrase
    // is derived. It has to run on each new connection before anything is read.
    constexpr char const* key =
        "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";";
    std::int64_t last_page = 0;
    {
        auto db = open("keyed.db");
        ASSERT_OK(db.execute_batch(key));
        // The short row stays on the table's own page, while 20000 characters cannot fit in a
        // 4096-byte page and spill into a chain of overflow pages. As the long value is written
        // last into a new file, the chain's final page is also the last page of the file, and
        // page_count gives its number.
        ASSERT_OK(db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                   "INSERT INTO t VALUES (1, 'short');"
                                   "INSERT INTO t VALUES (2, printf('%.20000c', 'x'));"));
        last_page = unwrap(
            query_one(db, "PRAGMA page_count", no_params(), [](Statement& s) { return s.integer(0); }));
    }
    {
        // The connection is closed by now, so the overwrite hits the finished file. The junk
        // covers the whole page, including the tail where its authentication code is kept.
        std::string junk(4096, '\x5a');
        // Opening for both input and output keeps the existing content; output alone would
        // truncate the file.
        std::fstream out(file("keyed.db"), std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1, so page n starts at (n - 1) * 4096: page 7 would start at
        // byte 24576.
        out.seekp((last_page - 1) * 4096);
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // A new connection has no pages cached from the writing, so the damaged page really is read
    // from disk.
    auto db = open("keyed.db");
    ASSERT_OK(db.execute_batch(key));
    auto const value = [](Statement& s) { return s.text(0); };
    auto const length = [](Statement& s) { return s.integer(0); };
    struct Case {
        char const* what;
        std::function<Result<void>()> read;
    } const cases[] = {
        {"query_one",
         [&] { return without_value(query_one(db, "SELECT v FROM t WHERE id = 2", no_params(), value)); }},
        {"query_list",
         [&] { return without_value(query_list(db, "SELECT v FROM t ORDER BY id", no_params(), value)); }},
        {"a filter that reads the value",
         [&] {
             // Neither stored value contains a y, so a value padded with zeroes would give an
             // empty list and no error. The case shows that a plausible "nothing matched" does not
             // hide the damage.
             return without_value(query_list(db, "SELECT id FROM t WHERE v LIKE '%y%'", no_params(), length));
         }},
        {"an update that reads it",
         [&] { return execute(db, "UPDATE t SET id = 3 WHERE length(v) = 20000", no_params()); }},
        {"a read inside the caller's transaction",
         [&]() -> Result<void> {
             // TRY returns the error from the inner lambda, and with_transaction then has to roll
             // back. This covers a read whose transaction belongs to the caller and not to the
             // query helper.
             return db.with_transaction([&]() -> Result<void> {
                 TRY(query_one(db, "SELECT length(v) FROM t WHERE id = 2", no_params(), length));
                 return {};
             });
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const outcome = c.read();
        EXPECT_EQ(outcome.ok() ? "(no error)" : outcome.error().message, damaged_database_text);
        // The pager's error state lasts until the transaction ends, so a transaction left open
        // would also break the next read and the cases after it.
        EXPECT_FALSE(db.in_transaction());
        // Row 1 is read on the same connection after each case, which shows it recovered without
        // being reopened. The failed update changed no id, so the later cases find the same two
        // rows.
        EXPECT_EQ(unwrap(query_one(db, "SELECT v FROM t WHERE id = 1", no_params(), value)), "short");
    }
}

// ---- reading ------------------------------------------------------------------------------------------

enum class Read { Text, OptionalText, Integer, OptionalInteger, Real, OptionalReal, Flag, OptionalFlag };

// The prefix records which C++ type came back, so the integer 7 ("int:7") and the text '7'
// ("text:7") cannot be confused. A failed read shows its message alone.
template <class T>
std::string show(Result<T> const& result)
{
    if (!result)
        return result.error().message;
    std::ostringstream out;
    auto put = [&](auto const& v) {
        using V = std::decay_t<decltype(v)>;
        // bool needs its own branch ahead of the last one, where true would come out as "int:1".
        if constexpr (std::is_same_v<V, std::string>)
            out << "text:" << v;
        else if constexpr (std::is_same_v<V, bool>)
            out << (v ? "true" : "false");
        else if constexpr (std::is_same_v<V, double>)
            out << "real:" << v;
        else
            out << "int:" << v;
    };
    // Picks the optional types by asking whether has_value() compiles on the value. The plain
    // types lack it, so one function serves both families of readers.
    if constexpr (requires { result.value().has_value(); }) {
        if (!result.value().has_value())
            out << "nullopt";
        else
            put(*result.value());
    } else {
        put(result.value());
    }
    return out.str();
}

std::string read_as(Statement& s, Read kind, int col)
{
    switch (kind) {
    case Read::Text:
        return show(s.text(col));
    case Read::OptionalText:
        return show(s.optional_text(col));
    case Read::Integer:
        return show(s.integer(col));
    case Read::OptionalInteger:
        return show(s.optional_integer(col));
    case Read::Real:
        return show(s.real(col));
    case Read::OptionalReal:
        return show(s.optional_real(col));
    case Read::Flag:
        return show(s.flag(col));
    case Read::OptionalFlag:
        return show(s.optional_flag(col));
    }
    // Reached only by a value outside the enumerators, as every listed kind returns above.
    return "?";
}

TEST_F(DatabaseTest, ReadsAreStrictAboutStorageClass)
{
    auto db = open();
    // The name v comes from the alias that the loop below adds to each SELECT, and a single
    // selected column has index 0.
    std::string const null_at_0 = "Invalid column type Null at index: 0, name: v";
    std::string const integer_at_0 = "Invalid column type Integer at index: 0, name: v";
    std::string const real_at_0 = "Invalid column type Real at index: 0, name: v";
    std::string const text_at_0 = "Invalid column type Text at index: 0, name: v";
    // The expected text for x'ff41' is split into two literals because a hex escape takes in every
    // hex digit that follows: "\xffA" would be read as one oversized escape and not as the bytes
    // ff and 41.
    struct Case {
        char const* value;
        Read kind;
        std::string expected;
    } const cases[] = {
        {"'abc'", Read::Text, "text:abc"},
        {"''", Read::Text, "text:"},
        {"CAST(x'ff41' AS TEXT)", Read::Text,
         "text:\xff"
         "A"}, // not UTF-8, still handed back as stored
        {"NULL", Read::Text, null_at_0},
        {"42", Read::Text, integer_at_0},
        {"x'00ff'", Read::Text, "Invalid column type Blob at index: 0, name: v"},
        {"NULL", Read::OptionalText, "nullopt"},
        {"'x'", Read::OptionalText, "text:x"},
        {"1.5", Read::OptionalText, real_at_0},
        {"7", Read::Integer, "int:7"},
        {"'7'", Read::Integer, text_at_0},
        {"7.0", Read::Integer, real_at_0},
        {"NULL", Read::Integer, null_at_0},
        {"NULL", Read::OptionalInteger, "nullopt"},
        {"-3", Read::OptionalInteger, "int:-3"},
        {"2.5", Read::Real, "real:2.5"},
        {"3", Read::Real, "real:3"}, // an integer is accepted where a real is wanted
        {"'2.5'", Read::Real, text_at_0},
        {"NULL", Read::Real, null_at_0},
        {"NULL", Read::OptionalReal, "nullopt"},
        {"4", Read::OptionalReal, "real:4"},
        {"0", Read::Flag, "false"},
        {"2", Read::Flag, "true"},
        {"NULL", Read::Flag, null_at_0},
        {"'true'", Read::Flag, text_at_0},
        {"NULL", Read::OptionalFlag, "nullopt"},
        {"1", Read::OptionalFlag, "true"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " read as kind " + std::to_string(static_cast<int>(c.kind)));
        // An expression made of a bare literal has no column affinity, so the storage class is the
        // one written: '7' stays text and 7.0 stays real. Going through a typed table column could
        // convert the value before it is read.
        auto statement = unwrap(db.prepare(std::string("SELECT ") + c.value + " AS v"));
        ASSERT_EQ(unwrap(statement.step()), true);
        EXPECT_EQ(read_as(statement, c.kind, 0), c.expected);
    }
}

TEST_F(DatabaseTest, ReadErrorsNameTheTableColumn)
{
    auto db = open();
    ASSERT_OK(db.execute_batch("CREATE TABLE f(id TEXT, severity INTEGER, cvss_score REAL, untyped);"
                               "INSERT INTO f VALUES ('a', 3, 7, 5);"));
    auto statement = unwrap(db.prepare("SELECT id, severity, cvss_score, untyped FROM f"));
    EXPECT_EQ(statement.column_count(), 4);
    EXPECT_EQ(statement.column_name(2), "cvss_score");
    // The statement is prepared but not yet stepped, so there is no current row, and the read has
    // to answer with an error instead of a null or empty value.
    EXPECT_EQ(error_of(statement.text(0)), "no row is ready to read");
    ASSERT_EQ(unwrap(statement.step()), true);

    EXPECT_EQ(error_of(statement.text(1)), "Invalid column type Integer at index: 1, name: severity");
    EXPECT_EQ(unwrap(statement.real(2)), 7.0); // a REAL column holding an integer
    // A column without a declared type keeps 5 as an integer, and real() widens it. The REAL
    // column before it has already turned 7 into a real when the row was stored.
    EXPECT_EQ(unwrap(statement.real(3)), 5.0);
    // With four columns the valid indexes are 0 to 3, so 4 is the first one past the end. sqlite
    // leaves the result of an index out of range undefined, so the wrapper has to check it itself.
    EXPECT_EQ(error_of(statement.integer(4)), "Invalid column index: 4");
    EXPECT_EQ(error_of(statement.integer(-1)), "Invalid column index: -1");

    // Stepping past the last row takes the current row away, and reads fail as they did before the
    // first step.
    ASSERT_EQ(unwrap(statement.step()), false);
    EXPECT_EQ(error_of(statement.text(0)), "no row is ready to read");
}

// ---- binding ------------------------------------------------------------------------------------------

TEST_F(DatabaseTest, BindsEachKindAsItsStorageClass)
{
    auto db = open();
    using Binder = std::function<Result<void>(Statement&)>;
    // Each binder fills parameter 1, which the query uses twice, so typeof and quote describe the
    // same bound value. A default string_view has a null data pointer, which sqlite3_bind_text
    // would take as NULL; expecting "text ''" guards the difference. INT64_MIN shows that the full
    // 64-bit range survives.
    struct Case {
        char const* label;
        Binder bind;
        char const* expected; // typeof, then quote()
    } const cases[] = {
        {"text", [](Statement& s) { return s.bind_text(1, "abc"); }, "text 'abc'"},
        {"empty view is '' not NULL", [](Statement& s) { return s.bind_text(1, std::string_view{}); },
         "text ''"},
        {"integer", [](Statement& s) { return s.bind_integer(1, INT64_MIN); },
         "integer -9223372036854775808"},
        {"real", [](Statement& s) { return s.bind_real(1, 2.5); }, "real 2.5"},
        {"flag true", [](Statement& s) { return s.bind_flag(1, true); }, "integer 1"},
        {"flag false", [](Statement& s) { return s.bind_flag(1, false); }, "integer 0"},
        {"null", [](Statement& s) { return s.bind_null(1); }, "null NULL"},
        {"params: literal", params("lit"), "text 'lit'"},
        {"params: string", params(std::string("str")), "text 'str'"},
        {"params: int", params(5), "integer 5"},
        {"params: bool", params(true), "integer 1"},
        {"params: double", params(0.5), "real 0.5"},
        {"params: nullopt", params(std::nullopt), "null NULL"},
        {"params: empty optional", params(std::optional<std::string>()), "null NULL"},
        {"params: optional int", params(std::optional<int>(4)), "integer 4"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Parameters count from 1 while result columns count from 0, hence ?1 and bind index 1
        // beside text(0).
        auto row = query_one(db, "SELECT typeof(?1) || ' ' || quote(?1)", c.bind,
                             [](Statement& s) { return s.text(0); });
        ASSERT_OK(row);
        EXPECT_EQ(*row, c.expected);
    }
}

TEST_F(DatabaseTest, BindingAMissingParameterFails)
{
    auto db = open();
    auto statement = unwrap(db.prepare("SELECT ?1"));
    auto bound = statement.bind_text(2, "x");
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().message, "column index out of range");
    EXPECT_EQ(bound.error().detail, detail_for(SQLITE_RANGE));
    // Two values for one parameter: the surplus value is an error and is not dropped.
    EXPECT_EQ(error_of(statement.bind_all(1, 2)), "column index out of range");
}

// ---- preparing and batches ----------------------------------------------------------------------------

TEST_F(DatabaseTest, PrepareTakesExactlyOneStatement)
{
    auto db = open();
    // The length 23 is 8 characters of "SELECT 1", the NUL and 14 more. Read as a C string it
    // would look like a valid single statement, with the rest lost without a word, so the NUL
    // needs an error of its own. Text after the first statement is accepted as long as it holds
    // only blanks or comments.
    struct Case {
        std::string sql;
        char const* expected;
    } const cases[] = {
        {"SELECT 1", "(no error)"},
        {"SELECT 1;  -- trailing comment", "(no error)"},
        {"", "SQL text holds no statement"},
        {"  -- only a comment", "SQL text holds no statement"},
        {"SELECT 1; SELECT 2", "SQL text holds more than one statement"},
        {std::string("SELECT 1\0; DROP TABLE t", 23), "SQL text contains a NUL byte"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(error_of(db.prepare(c.sql)), c.expected);
    }
}

TEST_F(DatabaseTest, BatchRunsEveryStatementAndStopsAtTheFirstFailure)
{
    auto db = open();
    ASSERT_OK(db.execute_batch("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);"
                               "SELECT * FROM t; PRAGMA journal_mode; ;; INSERT INTO t VALUES (2);"));
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t"), 2);

    // With no transaction open each statement commits by itself, so the failure on the repeated 1
    // cannot take back the 3 inserted before it.
    auto failed =
        db.execute_batch("INSERT INTO t VALUES (3); INSERT INTO t VALUES (1); INSERT INTO t VALUES (4);");
    EXPECT_EQ(error_of(failed), "UNIQUE constraint failed: t.x");
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t WHERE x IN (3, 4)"), 1); // 3 stays, 4 never ran
    // The length 25 keeps the NUL and the DROP behind it in the string. The whole batch is
    // refused, and the count below still finds the table with its rows 1, 2 and 3.
    EXPECT_EQ(error_of(db.execute_batch(std::string("SELECT 1; \0 DROP TABLE t;", 25))),
              "SQL text contains a NUL byte");
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t"), 3);
}

TEST_F(DatabaseTest, FailedBatchRollsBackOnlyATransactionItOpened)
{
    auto db = open();
    ASSERT_OK(db.execute_batch("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);"));

    // A constraint failure undoes only its own statement and leaves sqlite's transaction open. As
    // the batch never reaches its COMMIT, execute_batch has to roll back itself, which also
    // removes the 5.
    auto own = db.execute_batch("BEGIN; INSERT INTO t VALUES (5); INSERT INTO t VALUES (1); COMMIT;");
    EXPECT_EQ(error_of(own), "UNIQUE constraint failed: t.x");
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t WHERE x = 5"), 0);

    // This time the transaction was open before the batch began, so the same failure must leave it
    // and the row 6 in place for the commit below.
    auto transaction = unwrap(Transaction::begin(db));
    ASSERT_OK(execute(db, "INSERT INTO t VALUES (6)", no_params()));
    EXPECT_EQ(error_of(db.execute_batch("INSERT INTO t VALUES (1);")), "UNIQUE constraint failed: t.x");
    EXPECT_TRUE(db.in_transaction()); // the caller decides what becomes of its own transaction
    ASSERT_OK(transaction.commit());
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t WHERE x = 6"), 1);
}

// ---- query helpers ------------------------------------------------------------------------------------

struct Person {
    std::int64_t id;
    std::string name;
};

// text() refuses NULL, so a row without a name is an error here and not a Person with an empty
// name. The query tests rely on this to get one unreadable row, the one with id 2.
Result<Person> read_person(Statement& s)
{
    auto id = s.integer(0);
    if (!id)
        return id.release_error();
    auto name = s.text(1);
    if (!name)
        return name.release_error();
    return Person{*id, std::move(*name)};
}

class QueryTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The base SetUp has to come first, because open() places the file in the folder it
        // creates.
        db_.emplace(open());
        ASSERT_OK(
            db_->execute_batch("CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO person VALUES (1, 'ann'), (2, NULL), (3, 'cy'), (4, 'di');"));
    }
    void TearDown() override
    {
        // Closes the connection before the base class removes the folder its file lies in.
        db_.reset();
        DatabaseTest::TearDown();
    }
    // Optional because the connection can be opened only after the folder exists, and so that
    // TearDown can close it early.
    std::optional<Database> db_;
};

TEST_F(QueryTest, QueryOneAnswersTheFirstRowOrNoRows)
{
    auto& db = *db_;
    auto const sql = "SELECT id, name FROM person WHERE id >= ? ORDER BY id";
    // Rows 3 and 4 both match; the first in id order is the answer and the other is no error.
    auto found = query_one(db, sql, params(3), read_person);
    ASSERT_OK(found);
    EXPECT_EQ(found->name, "cy");

    EXPECT_EQ(error_of(query_one(db, sql, params(99), read_person)), "Query returned no rows");
    // From id 2 on, the first row is the one with the NULL name. Its read error is the answer,
    // though row 3 behind it would have been readable.
    EXPECT_EQ(error_of(query_one(db, sql, params(2), read_person)),
              "Invalid column type Null at index: 1, name: name");
    EXPECT_EQ(error_of(query_one(db, "SELECT id FROM nobody", no_params(), read_person)),
              "no such table: nobody");

    // Having no row is a success with an empty optional here, where query_one reports it as an
    // error.
    auto none = query_optional(db, sql, params(99), read_person);
    ASSERT_OK(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(QueryTest, QueryListSkipsUnreadableRows)
{
    std::vector<std::string> skipped;
    // An unreadable row goes to the callback as an error and the list carries on, so row 2 is left
    // out while rows 3 and 4 still arrive.
    auto people = query_list(*db_, "SELECT id, name FROM person ORDER BY id", no_params(), read_person,
                             [&](Error const& e) { skipped.push_back(e.message); });
    ASSERT_OK(people);
    ASSERT_EQ(people->size(), 3u);
    EXPECT_EQ((*people)[0].id, 1);
    EXPECT_EQ((*people)[1].id, 3);
    EXPECT_EQ((*people)[2].id, 4);
    EXPECT_EQ(skipped, std::vector<std::string>{"Invalid column type Null at index: 1, name: name"});
}

TEST_F(QueryTest, AFailingStepIsTheErrorWithItsOwnText)
{
    // abs() of the smallest integer fails the step of row 3, after row 1 was read; row 4 would be
    // readable but is never reached.
    auto const failing = "CASE WHEN id = 3 THEN abs(id - 9223372036854775807 - 4) ELSE 'ok' END";
    // For id 3 the argument is 3 - 9223372036854775807 - 4 = -9223372036854775808, whose absolute
    // value does not fit in 64 bits. The error must be that of the step and not one about a
    // missing row or a column type.
    EXPECT_EQ(error_of(query_one(*db_, std::string("SELECT ") + failing + " FROM person WHERE id = 3",
                                 no_params(), [](Statement& s) { return s.integer(0); })),
              "integer overflow");

    // Rows 1, 3 and 4 remain. Ordering by the integer primary key needs no sorting step, so row 1
    // is delivered before the expression for row 3 is evaluated.
    auto const list_sql = std::string("SELECT id, ") + failing + " FROM person WHERE id <> 2 ORDER BY id";
    // A failing step ends the whole query, unlike a row that cannot be read, which the list may
    // skip.
    EXPECT_EQ(error_of(query_list(*db_, list_sql, no_params(), read_person)), "integer overflow");
    std::vector<std::int64_t> handed;
    EXPECT_EQ(error_of(query_each(*db_, list_sql, no_params(),
                                  [&](Statement& s) -> Result<void> {
                                      // The id is recorded before the next step runs, so the
                                      // vector shows how far the query got; TRY would hand a read
                                      // error back to query_each.
                                      handed.push_back(TRY(s.integer(0)));
                                      return {};
                                  })),
              "integer overflow");
    EXPECT_EQ(handed, std::vector<std::int64_t>{1});
}

TEST_F(QueryTest, QueryListFailsWhenPrepareOrBindFails)
{
    EXPECT_EQ(error_of(query_list(*db_, "SELECT id, name FROM nobody", no_params(), read_person)),
              "no such table: nobody");
    // The statement has no parameter at all, so the one value given has nowhere to go, and the
    // query fails before it reads a row.
    EXPECT_EQ(error_of(query_list(*db_, "SELECT id, name FROM person", params(1), read_person)),
              "column index out of range");
}

// ---- transactions -------------------------------------------------------------------------------------

class TransactionTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        db_.emplace(open());
        // A deferred foreign key is checked only at COMMIT, which lets a COMMIT fail.
        ASSERT_OK(db_->execute_batch("PRAGMA foreign_keys=ON;"
                                     "CREATE TABLE parent(id TEXT PRIMARY KEY);"
                                     "CREATE TABLE child(id TEXT PRIMARY KEY, parent_id TEXT REFERENCES "
                                     "parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    }
    void TearDown() override
    {
        db_.reset();
        DatabaseTest::TearDown();
    }
    // The insert succeeds even for a parent that does not exist, since the deferred key is checked
    // at COMMIT. The id is built from the parent, so "p" gives "c-p" and a second insert for the
    // same parent would collide.
    Result<void> insert_child(char const* parent)
    {
        return execute(*db_, "INSERT INTO child VALUES (?, ?)", params(std::string("c-") + parent, parent));
    }
    std::int64_t children() { return count_rows(*db_, "SELECT count(*) FROM child"); }
    std::optional<Database> db_;
};

TEST_F(TransactionTest, RollsBackUnlessCommitted)
{
    ASSERT_OK(execute(*db_, "INSERT INTO parent VALUES ('p')", no_params()));
    {
        // The block ends without a commit, so the destructor has to roll back. The checks after it
        // see the connection out of the transaction and the child gone.
        auto transaction = unwrap(Transaction::begin(*db_));
        ASSERT_OK(insert_child("p"));
        EXPECT_TRUE(db_->in_transaction());
    }
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(children(), 0);

    auto transaction = unwrap(Transaction::begin(*db_));
    // The same child id can be inserted again only because the first attempt was really undone.
    ASSERT_OK(insert_child("p"));
    EXPECT_EQ(db_->changes(), 1);
    ASSERT_OK(transaction.commit());
    // A finished transaction refuses a second commit with the wrapper's own text instead of
    // sending another COMMIT to sqlite.
    EXPECT_EQ(error_of(transaction.commit()), "transaction already finished");
    EXPECT_EQ(children(), 1);
}

TEST_F(TransactionTest, AFailedCommitRollsBack)
{
    auto transaction = unwrap(Transaction::begin(*db_));
    ASSERT_OK(insert_child("missing"));
    // sqlite keeps a transaction open when a deferred foreign key makes COMMIT fail. commit()
    // therefore has to roll back itself, or the connection would stay inside the transaction with
    // the bad row still visible.
    auto committed = transaction.commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "FOREIGN KEY constraint failed");
    EXPECT_EQ(committed.error().detail, detail_for(SQLITE_CONSTRAINT_FOREIGNKEY));
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(children(), 0);
}

TEST_F(TransactionTest, WithTransactionCommitsOrAnswersTheFirstError)
{
    auto& db = *db_;
    ASSERT_OK(execute(db, "INSERT INTO parent VALUES ('p')", no_params()));

    // The value returned by the body comes out only after the commit succeeded; a body that
    // returns an error takes the rollback path instead.
    auto value = db.with_transaction([&]() -> Result<int> {
        auto inserted = insert_child("p");
        if (!inserted)
            return inserted.release_error();
        return 7;
    });
    ASSERT_OK(value);
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(children(), 1);

    // The body may also take the connection as an argument. The child deleted here has to be back
    // after the rollback, so the count below stays at 1.
    auto body_failed = db.with_transaction([&](Database& inner) -> Result<void> {
        (void)execute(inner, "DELETE FROM child", no_params());
        return Error("body failed");
    });
    EXPECT_EQ(error_of(body_failed), "body failed");
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(children(), 1);

    // Here the body succeeds and the commit fails, so the caller must get the commit's error and
    // not the body's success.
    auto commit_failed = db.with_transaction([&] { return insert_child("missing"); });
    EXPECT_EQ(error_of(commit_failed), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(children(), 1);

    // A failing BEGIN must leave the transaction that was already open alone.
    auto outer = unwrap(Transaction::begin(db));
    // Records whether the body was entered: when BEGIN fails it must not run, as its writes would
    // land in the outer transaction.
    bool ran = false;
    auto nested = db.with_transaction([&]() -> Result<void> {
        ran = true;
        return {};
    });
    EXPECT_EQ(error_of(nested), "cannot start a transaction within a transaction");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(db.in_transaction());
}

// ---- encryption ---------------------------------------------------------------------------------------

std::string key_pragma(unsigned char first_byte)
{
    // Writes 32 bytes that count up from the first one, as 64 hex digits: 0x00 gives 00 to 1f and
    // 0x40 gives 40 to 5f. Different starting bytes therefore give different keys.
    static char const digits[] = "0123456789abcdef";
    std::string text = "PRAGMA key = \"x'";
    for (unsigned i = 0; i < 32; ++i) {
        // The mask wraps the sum back to one byte, so a start of 0xff goes on with 00, and both
        // digit indexes stay below 16.
        unsigned const byte = (first_byte + i) & 0xff;
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text + "'\";";
}

TEST_F(DatabaseTest, IsSqlCipher)
{
    auto db = open();
    auto version =
        query_one(db, "PRAGMA cipher_version", no_params(), [](Statement& s) { return s.text(0); });
    ASSERT_OK(version);
    EXPECT_EQ(version->rfind("4.5.5", 0), 0u) << *version;
}

TEST_F(DatabaseTest, KeyedFileOpensOnlyWithItsKey)
{
    auto const right = key_pragma(0x00);
    auto const wrong = key_pragma(0x40);
    {
        auto db = open("keyed.db");
        ASSERT_OK(db.execute_batch(right));
        ASSERT_OK(db.execute_batch("CREATE TABLE secret(v TEXT); INSERT INTO secret VALUES ('kept');"));
    }
    // Reads the raw bytes past sqlite, once the connection is closed and the pages are on disk. An
    // unencrypted database starts with a fixed 16-byte text, 15 characters and a NUL, which is why
    // the comparison string has an explicit length.
    std::ifstream raw(file("keyed.db"), std::ios::binary);
    std::string header(16, '\0');
    raw.read(header.data(), 16);
    EXPECT_NE(header, std::string("SQLite format 3\0", 16)) << "the file is not encrypted";

    auto read_secret = [](Database& db) {
        return query_one(db, "SELECT v FROM secret", no_params(), [](Statement& s) { return s.text(0); });
    };
    {
        auto db = open("keyed.db");
        ASSERT_OK(db.execute_batch(right));
        EXPECT_EQ(unwrap(read_secret(db)), "kept");
        // A second, different key on the same connection is ignored: the old keying stays in force.
        ASSERT_OK(db.execute_batch(wrong));
        EXPECT_EQ(error_of(read_secret(db)), "(no error)");
    }
    {
        auto db = open("keyed.db");
        ASSERT_OK(db.execute_batch(wrong)); // applying a key reads nothing yet
        // The first statement that needs a page makes SQLCipher check it against the key, so this
        // is where a wrong key shows.
        auto first_read = db.execute_batch("SELECT count(*) FROM sqlite_master;");
        ASSERT_FALSE(first_read.ok());
        EXPECT_EQ(first_read.error().message, "file is not a database");
        EXPECT_EQ(first_read.error().detail, detail_for(SQLITE_NOTADB));
    }
    {
        auto db = open("keyed.db");
        // Without any key the encrypted header is read as plain SQLite and rejected with the same
        // message as a wrong key.
        EXPECT_EQ(error_of(read_secret(db)), "file is not a database");
    }
}

// A file written by a stock SQLCipher 4 build: the same key as key_pragma(0x00), a table of 100 lines
// over a dozen pages. It reads, checks clean and takes writes.
TEST_F(DatabaseTest, AFileWrittenByTheLibrarysOwnCryptoReadsAndTakesWrites)
{
    // Works on a copy, because the inserts below would otherwise change the stored test data.
    fs::copy_file(fs::path(ORVANTA_TEST_DATA_DIR) / "written-by-sqlcipher.db", file("old.db"));
    // Opens the file anew each time, so what it counts comes from disk and not from the cache of
    // the connection that wrote.
    auto check = [&](std::int64_t lines) {
        auto db = open("old.db");
        ASSERT_OK(db.execute_batch(key_pragma(0x00)));
        EXPECT_EQ(count_rows(db, "SELECT count(*) FROM line"), lines);
        // Stays at 100 on the second pass too: the added rows start with "more ", so only the
        // original lines match, and each is compared with its own number n.
        EXPECT_EQ(count_rows(db, "SELECT count(*) FROM line WHERE body LIKE 'line ' || n || ' abab%'"), 100);
        // Every page's HMAC checked against its content: no row means none failed.
        auto const failures = unwrap(query_list(db, "PRAGMA cipher_integrity_check", no_params(),
                                                [](Statement& s) { return s.text(0); }));
        EXPECT_TRUE(failures.empty()) << failures.front();
    };
    check(100);
    {
        auto db = open("old.db");
        ASSERT_OK(db.execute_batch(key_pragma(0x00)));
        ASSERT_OK(db.execute_batch("INSERT INTO line SELECT n + 100, 'more ' || body FROM line"));
    }
    check(200);
}

// The 16-byte IV at the head of each page's reserved tail (80 bytes: the IV, then the HMAC).
std::set<std::string> page_ivs(fs::path const& path)
{
    std::ifstream raw(path, std::ios::binary);
    std::string page(4096, '\0');
    std::set<std::string> ivs;
    // Only whole pages count, as a short read ends the loop. The slice starts at 4096 - 80 = 4016,
    // and since a set keeps one copy of equal strings, a size below the number of pages means an
    // IV was repeated.
    while (raw.read(page.data(), static_cast<std::streamsize>(page.size())))
        ivs.insert(page.substr(4096 - 80, 16));
    return ivs;
}

// No IV may come out twice, on one thread or in a child of fork() that inherits the random generator's
// state: the same IV on two pages under one key shows where they begin alike.
// Keys the new file and fills it with about `rows` pages.
Result<void> fill_with_pages(Database& db, int rows)
{
    TRY(db.execute_batch(key_pragma(0x00)));
    // A 3000-byte blob fits on a page, but two do not, so each row fills a page of its own. Random
    // content also keeps the pages from being alike.
    return db.execute_batch("CREATE TABLE t(v BLOB); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM c WHERE i < " +
                            std::to_string(rows) + ") INSERT INTO t SELECT randomblob(3000) FROM c;");
}

TEST_F(DatabaseTest, EveryPageWrittenGetsAnIvOfItsOwnAlsoAfterAFork)
{
    {
        auto db = open("first.db");
        ASSERT_OK(fill_with_pages(db, 10)); // the generator has been drawn from before the fork
    }
    // The first connection is closed before the fork, since an SQLite connection must not be
    // carried into a child process. What the child does inherit is the library's state in memory,
    // including that of the random generator.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status alone. _exit skips destructors and the rest of the
    // test run, so the child does not go on to TearDown and remove the folder the parent still
    // uses.
    if (child == 0) {
        bool ok = false;
        if (auto db = Database::open(file("child.db")))
            ok = fill_with_pages(*db, 300).ok();
        ::_exit(ok ? 0 : 1);
    }
    {
        auto db = open("parent.db");
        // Parent and child each write about 300 pages after the fork; a generator carrying on from
        // the same inherited state in both would give them the same IVs.
        ASSERT_OK(fill_with_pages(db, 300));
    }
    int status = 0;
    // The child's file may be read only after the child has ended, and a failed fill there has to
    // fail the test here.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto const first = page_ivs(file("first.db"));
    auto const parent = page_ivs(file("parent.db"));
    auto const in_child = page_ivs(file("child.db"));
    for (auto const& [name, ivs] :
         {std::pair{"first.db", &first}, {"parent.db", &parent}, {"child.db", &in_child}})
        EXPECT_EQ(ivs->size(), fs::file_size(file(name)) / 4096) << name << ": a page shares its IV";
    // Makes sure enough pages were written for the comparison to mean something.
    EXPECT_GT(parent.size(), 300u);
    std::set<std::string> all = first;
    all.insert(parent.begin(), parent.end());
    all.insert(in_child.begin(), in_child.end());
    // An IV shared between two files would be stored once, making the union smaller than the sum
    // of the three sets.
    EXPECT_EQ(all.size(), first.size() + parent.size() + in_child.size());
}

} // namespace

// A file system that turns read-only under an open database: every write says so, whichever journal
// it writes through, and a rollback journal that cannot be created does not read as a database that
// cannot be opened. Once the table holds a row, the system call the write needs answers EROFS, as on a
// file system remounted read-only (a real remount waits for the files open for writing to close).
TEST_F(DatabaseTest, AFileSystemTurnedReadOnlyIsNamedAsTheCause)
{
    struct Case {
        char const* journal_mode;
        unsigned refused_call;
        char const* message;
    };
    // In WAL mode the log is already open, so the refusal has to hit the write itself. In DELETE
    // mode the journal is removed after each transaction, so the next write has to create it
    // again, and refusing the open call hits that step.
    Case const cases[] = {
        {"WAL", SYS_pwrite64, "The file system is read-only (disk I/O error)"},
        {"DELETE", SYS_openat,
         "The database's journal could not be created (the file system is read-only), so nothing was "
         "changed; the database itself is sound (unable to open database file)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.journal_mode);
        auto const answer_file = folder_ / "answer.txt";
        // Empties the file before each case, so an answer left by the previous one cannot be taken
        // for this one's.
        std::ofstream(answer_file, std::ios::trunc).close();
        auto const database = file(std::string("ro-") + c.journal_mode + ".db");
        // A seccomp filter cannot be taken off a process again, so it goes on a child that ends
        // after one case. The lambda's return values tell a failed setup (3) from a refused filter
        // (4) and a written answer (0).
        int const code = orvanta::testing::run_in_forked_child([&] {
            auto opened = Database::open(database);
            if (!opened || !opened->execute_batch(std::string("PRAGMA journal_mode=") + c.journal_mode +
                                                  "; CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a');"))
                return 3;
            // Must be opened before the filter is installed, because the second case refuses the
            // very call that opens files.
            std::ofstream answer(answer_file);
            if (!orvanta::testing::refuse_system_call(c.refused_call, EROFS))
                return 4;
            answer << error_of(opened->execute_batch("INSERT INTO t VALUES ('b')"));
            return 0;
        });
        // A system that does not allow the filter says nothing about the database code, so the
        // test is skipped there and not failed.
        if (code == 4)
            GTEST_SKIP() << "the system refused the seccomp filter";
        ASSERT_EQ(code, 0);
        std::ifstream in(answer_file);
        std::stringstream answer;
        answer << in.rdbuf();
        EXPECT_EQ(answer.str(), c.message);
    }
}

TEST(DatabaseErrorWords, TheUndoThatWaitsAsksForWhatTheDiskNeeds)
{
    // Each text must hold the advice for its own cause and must not hold that for another, as
    // freeing space does not help a read-only disk. Without a known reason the text may only say
    // that the undo waits for the disk to take writes.
    struct Case {
        std::optional<std::string> reason;
        char const* asks;
        char const* never;
    };
    Case const cases[] = {
        {"the disk is full", "Free disk space", "writable"},
        {"the file system is read-only", "Make the disk writable again", "Free disk space"},
        {std::nullopt, "once the disk takes writes", "Free disk space"},
    };
    for (auto const& c : cases) {
        auto const text = unfinished_undo_text_for(c.reason);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find(c.asks), std::string::npos);
        EXPECT_EQ(text.find(c.never), std::string::npos);
        EXPECT_NE(text.find("nothing is lost"), std::string::npos);
    }
}
