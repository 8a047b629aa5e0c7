#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvanta {

// The page shows this text when a single-row read finds nothing.
inline constexpr char const* no_rows_text = "Query returned no rows";

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX. Every use of the
// connection goes through the application's database mutex, so sqlite's own locking is not needed.
inline constexpr int database_open_flags = 0x8046;
// SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX: the connection that has no key.
inline constexpr int unkeyed_open_flags = 0x8041;
inline constexpr int database_busy_timeout_ms = 5000;
// Every commit in WAL mode that leaves more pages than this in the write-ahead log (64 KiB of 4 KiB
// pages: after a large write such as a bulk update, or after a dozen small ones) copies them into the
// file and truncates the log. SQLite would otherwise keep the log file at its largest size, for reuse,
// for as long as the connection is open: several MiB after a bulk update of a large scan.
inline constexpr int write_ahead_log_kept_pages = 16;

// What a statement answers while a write that the disk refused could not be undone: SQLite keeps the
// earlier content of the pages it had overwritten in the rollback journal beside the file, tries to put
// it back before each statement that reads or writes the file, and fails as long as the disk refuses.
inline constexpr char const* unfinished_undo_text =
    "The disk refused a change to the database, and the change could not be undone yet. Until it is, "
    "nothing can be read or written. Free disk space and try again, or restart OrvantaReport; nothing "
    "is lost.";

// The same for the reason the disk gave (disk_refusal's words): unfinished_undo_text for a full disk
// or the file size limit, a text that asks for the disk to be made writable for a read-only one, and
// one that asks to try again once the disk takes writes when the reason is not known.
std::string unfinished_undo_text_for(std::optional<std::string> const& reason);

// What a call answers when the database file is damaged: a page that does not read as SQLite wrote it
// (SQLITE_CORRUPT, whatever its extended code), or a page whose authentication code does not match its
// content. SQLCipher hands SQLite a page of zeroes in place of the latter and only puts the pager into
// an error state, whatever code it gives: while the transaction that read the page lasts, every further
// fetch of a page fails with that code, and once it ends the state is gone. A zeroed page can read as
// valid (the last page of a long value's overflow chain does), so the row would come back with zeroes.
// Hence every statement of the query helpers below reads inside a transaction, its own when the caller
// has none, and a fetch of a page before that transaction ends tells whether one of its pages failed
// (Transaction::commit asks the same before it commits). A damaged first page is "file is not a
// database" instead (SQLITE_NOTADB), as is every read of the file without its key or under another:
// SQLCipher cannot tell these apart, and the unlock, which reads that page first, says that the file
// may be damaged or the key wrong.
inline constexpr char const* damaged_database_text =
    "The database file is damaged: part of it cannot be read. The log has the detail.";

// The Error for a failed sqlite call: the connection's own message (what the page shows) and the
// extended result code in the detail. When the disk refused a write the message names the reason first
// ("The file system is read-only (disk I/O error)") and the detail carries it too (see disk_refusal);
// a file the open connection could not create beside the database (its journal) says so, and that the
// database is sound, with SQLite's text beside it. A failure because the journal of an earlier write could
// not be rolled back (a hot journal beside the file while the connection has no transaction) is
// unfinished_undo_text instead, and one because the file is damaged (a corrupt page, or inside a transaction
// a page that failed its authentication) damaged_database_text, each logged once with SQLite's message and
// code. Never carries SQL text, which may hold a key.
Error database_error(sqlite3* db, int result_code);

// Why the disk refused a write, for an error of a database call that failed for that reason: "the disk
// is full", "the file size limit was reached", "the file system is read-only" or "the database file is
// read-only". Nothing for any other error.
std::optional<std::string> disk_refusal(Error const& error);

// Whether sqlite takes `path` as a file of that name: not empty, not the in-memory name, not a URI.
bool names_database_file(std::filesystem::path const& path);

class Statement;

class Database {
public:
    // Opens (creating when missing) without a key. A new or still empty file is made owner-only (0600),
    // and so are the journal and WAL files sqlite later creates beside it, as they copy its mode.
    static Result<Database> open(std::filesystem::path const& path);
    // The same, read-only: the connection the program holds until a key is applied, which can never
    // write the file (a fresh file stays empty, whatever a command tries before the unlock). The file is
    // still created, owner-only, when it is missing.
    static Result<Database> open_without_key(std::filesystem::path const& path);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    ~Database() = default;

    // Runs each statement of the text in turn, stopping at the first that fails. A statement that yields
    // rows is stepped once and its row discarded. When the batch itself opened a transaction (a "BEGIN;"
    // inside it) and then failed, that transaction is rolled back so no half-done work stays open; a
    // transaction the caller opened before is left to the caller.
    Result<void> execute_batch(std::string_view sql);

    // Prepares exactly one statement (no statement cache).
    Result<Statement> prepare(std::string_view sql);

    bool in_transaction() const;
    std::int64_t changes() const;
    // Whether SQLite refuses every write on this connection (open_without_key, or a read-only file).
    bool read_only() const;
    sqlite3* handle() { return connection_.get(); }
    // The path it was opened with, so a caller can open a fresh connection to the same file.
    std::filesystem::path const& path() const { return path_; }

    // Runs fn inside BEGIN/COMMIT. fn is called with this Database (or with nothing, if it takes no
    // argument) and returns a Result. When fn fails, the transaction is rolled back and fn's error is
    // answered; a failing BEGIN or COMMIT answers its own error.
    template <class F>
    auto with_transaction(F&& fn);

    // Runs run() (a Result) as one statement of the query helpers: inside the caller's transaction, or
    // else inside one of its own, which ends once it has, after a fetch of a page has shown that none
    // of the pages it read failed its authentication (damaged_database_text otherwise).
    template <class F>
    auto with_checked_pages(F&& run);

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    Database(sqlite3* db, std::filesystem::path path) : connection_(db), path_(std::move(path)) {}
    static Result<Database> open_with(std::filesystem::path const& path, int flags);

    // Whether with_checked_pages opened a transaction of its own: false inside the caller's.
    Result<bool> begin_checked_pages();
    // Ends what begin_checked_pages began: checks the pages unless the statement already failed with
    // the damage, then commits (rolls back when anything failed). The statement's own failure stays
    // its answer, unless the check finds the damage behind it.
    Result<void> end_checked_pages(bool own, Error const* failure);

    std::unique_ptr<sqlite3, Closer> connection_;
    // The statement that fetches a page for with_checked_pages, prepared at its first use.
    std::unique_ptr<sqlite3_stmt, Finalizer> page_check_;
    std::filesystem::path path_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_integer(int index, std::int64_t value);
    Result<void> bind_real(int index, double value);
    Result<void> bind_flag(int index, bool value); // stored as 0 or 1
    Result<void> bind_null(int index);

    // Binds the values to parameters 1, 2, … by their C++ type: text (anything that converts to
    // std::string_view), integers, floating point, bool, std::nullopt, and std::optional of these.
    template <class... Values>
    Result<void> bind_all(Values const&... values);

    // true: a row is ready to read; false: the statement has finished.
    Result<bool> step();
    // Steps to the end, discarding any rows.
    Result<void> run();
    // Makes the statement ready to step again (bindings stay). sqlite's reset only echoes the error of
    // an earlier failed step, which that step has already answered, so this always succeeds.
    Result<void> reset();

    // Strict reads of the current row, columns numbered from 0. A NULL where a value is required, or a
    // value of another storage class, is an error naming the column.
    Result<std::string> text(int col) const; // TEXT only; the bytes as stored, valid UTF-8 or not
    Result<std::optional<std::string>> optional_text(int col) const;
    // The same bytes without a copy, valid until the statement steps, resets or is finalised.
    Result<std::optional<std::string_view>> optional_text_view(int col) const;
    Result<std::int64_t> integer(int col) const; // INTEGER only
    Result<std::optional<std::int64_t>> optional_integer(int col) const;
    Result<double> real(int col) const; // REAL, or INTEGER converted
    Result<std::optional<double>> optional_real(int col) const;
    Result<bool> flag(int col) const; // INTEGER, true when not 0
    Result<std::optional<bool>> optional_flag(int col) const;

    int column_count() const;
    std::string column_name(int col) const;
    sqlite3_stmt* handle() { return statement_; }

private:
    friend class Database;
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

    sqlite3* connection() const;
    Result<void> check_bind(int result_code);
    // Fails unless a row is ready and col is a valid column; otherwise the column's storage class.
    Result<int> column_type(int col) const;
    Error type_error(int col, int type) const;

    template <class Value>
    Result<void> bind_value(int index, Value const& value);

    sqlite3_stmt* statement_ = nullptr;
    bool has_row_ = false;
};

// Rolls back on destruction unless commit() succeeded. A failed COMMIT rolls back too, so the connection
// is never left inside a transaction.
class Transaction {
public:
    static Result<Transaction> begin(Database& db);

    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(Transaction const&) = delete;
    ~Transaction();

    Result<void> commit();
    // Explicit roll back; its outcome is ignored, as there is nothing left to save.
    void rollback();

private:
    explicit Transaction(sqlite3* connection) : connection_(connection) {}
    sqlite3* connection_; // null once finished
};

// ---- query helpers ----------------------------------------------------------------------------------

// A binder for the helpers below: binds its values to parameters 1, 2, … (see Statement::bind_all).
// Lvalues are held by reference and rvalues by value, so `params(name, std::string("x"))` is safe.
template <class... Values>
class Params {
public:
    template <class... Args>
    explicit Params(Args&&... args) : values_(std::forward<Args>(args)...)
    {
    }
    Result<void> operator()(Statement& statement) const
    {
        return std::apply([&](auto const&... v) { return statement.bind_all(v...); }, values_);
    }

private:
    std::tuple<Values...> values_;
};

template <class... Args>
Params<Args...> params(Args&&... args)
{
    return Params<Args...>(std::forward<Args>(args)...);
}

inline Params<> no_params()
{
    return Params<>();
}

namespace detail {

template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
    using type = T;
};

template <class Reader>
using read_type = typename ResultValue<std::decay_t<std::invoke_result_t<Reader&, Statement&>>>::type;

template <class Binder>
Result<Statement> prepare_bound(Database& db, std::string_view sql, Binder& bind)
{
    auto statement = db.prepare(sql);
    if (!statement)
        return statement;
    if (auto bound = bind(*statement); !bound)
        return bound.release_error();
    return statement;
}

struct IgnoreSkipped {
    void operator()(Error const&) const {}
};

} // namespace detail

// Prepares, binds and runs a statement that yields no rows.
template <class Binder>
Result<void> execute(Database& db, std::string_view sql, Binder&& bind)
{
    return db.with_checked_pages([&]() -> Result<void> {
        auto statement = detail::prepare_bound(db, sql, bind);
        if (!statement)
            return statement.release_error();
        return statement->run();
    });
}

// The first row read with reader (Result<T>(Statement&)), or std::nullopt when there is none.
template <class Binder, class Reader>
auto query_optional(Database& db, std::string_view sql, Binder&& bind, Reader&& read)
    -> Result<std::optional<detail::read_type<Reader>>>
{
    using T = detail::read_type<Reader>;
    return db.with_checked_pages([&]() -> Result<std::optional<T>> {
        auto statement = detail::prepare_bound(db, sql, bind);
        if (!statement)
            return statement.release_error();
        auto has_row = statement->step();
        if (!has_row)
            return has_row.release_error();
        if (!*has_row)
            return std::optional<T>();
        auto value = read(*statement);
        if (!value)
            return value.release_error();
        return std::optional<T>(std::move(value).release_value());
    });
}

// As query_optional, but no row is the error "Query returned no rows".
template <class Binder, class Reader>
auto query_one(Database& db, std::string_view sql, Binder&& bind, Reader&& read)
    -> Result<detail::read_type<Reader>>
{
    auto row = query_optional(db, sql, std::forward<Binder>(bind), std::forward<Reader>(read));
    if (!row)
        return row.release_error();
    if (!row.value())
        return Error(no_rows_text);
    return std::move(*row.value());
}

// Hands every row to on_row (Result<void>(Statement&)); a row it refuses is left out (its error goes
// to on_skipped). A failing prepare, bind or step is the error: the rows handed over before it are not
// all there are (a damaged page ends them early, damaged_database_text; a write the disk refused and
// could not undo, unfinished_undo_text, leaves the file holding neither the old rows nor the new).
template <class Binder, class OnRow, class OnSkipped = detail::IgnoreSkipped>
Result<void> query_each(Database& db, std::string_view sql, Binder&& bind, OnRow&& on_row,
                        OnSkipped&& on_skipped = {})
{
    return db.with_checked_pages([&]() -> Result<void> {
        auto statement = detail::prepare_bound(db, sql, bind);
        if (!statement)
            return statement.release_error();
        while (TRY(statement->step())) {
            if (auto taken = on_row(*statement); !taken)
                on_skipped(taken.error());
        }
        return {};
    });
}

// Every row read with reader, under query_each's rules: a row the reader cannot read is left out (its
// error goes to on_skipped), a failing step is the error and no list.
template <class Binder, class Reader, class OnSkipped = detail::IgnoreSkipped>
auto query_list(Database& db, std::string_view sql, Binder&& bind, Reader&& read, OnSkipped&& on_skipped = {})
    -> Result<std::vector<detail::read_type<Reader>>>
{
    using T = detail::read_type<Reader>;
    std::vector<T> rows;
    TRY(query_each(
        db, sql, std::forward<Binder>(bind),
        [&](Statement& statement) -> Result<void> {
            auto row = read(statement);
            if (!row)
                return row.release_error();
            rows.push_back(std::move(row).release_value());
            return {};
        },
        std::forward<OnSkipped>(on_skipped)));
    return rows;
}

// ---- templates --------------------------------------------------------------------------------------

namespace detail {

template <class F>
decltype(auto) call_in_transaction(F& fn, Database& db)
{
    if constexpr (std::is_invocable_v<F&, Database&>)
        return fn(db);
    else
        return fn();
}

} // namespace detail

template <class F>
auto Database::with_transaction(F&& fn)
{
    using R = std::decay_t<decltype(detail::call_in_transaction(fn, *this))>;
    auto transaction = Transaction::begin(*this);
    if (!transaction)
        return R(transaction.release_error());
    R outcome = detail::call_in_transaction(fn, *this);
    if (!outcome.ok())
        return outcome; // rolled back as the transaction goes out of scope
    if (auto committed = transaction->commit(); !committed)
        return R(committed.release_error());
    return outcome;
}

template <class F>
auto Database::with_checked_pages(F&& run)
{
    using R = std::decay_t<decltype(run())>;
    auto const own = begin_checked_pages();
    if (!own)
        return R(own.error());
    R outcome = run();
    if (auto ended = end_checked_pages(*own, outcome.ok() ? nullptr : &outcome.error()); !ended)
        return R(ended.release_error());
    return outcome;
}

template <class Value>
Result<void> Statement::bind_value(int index, Value const& value)
{
    if constexpr (std::is_same_v<Value, std::nullopt_t>) {
        return bind_null(index);
    } else if constexpr (std::is_same_v<Value, bool>) {
        return bind_flag(index, value);
    } else if constexpr (std::is_integral_v<Value>) {
        static_assert(std::is_signed_v<Value> || sizeof(Value) < sizeof(std::int64_t),
                      "an unsigned 64-bit value may not fit an SQLite integer: convert it explicitly");
        return bind_integer(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<Value>) {
        return bind_real(index, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<Value const&, std::string_view>) {
        return bind_text(index, std::string_view(value));
    } else if constexpr (requires { typename Value::value_type; } &&
                         std::is_same_v<Value, std::optional<typename Value::value_type>>) {
        if (!value.has_value())
            return bind_null(index);
        return bind_value(index, *value);
    } else {
        static_assert(sizeof(Value) == 0, "no SQLite binding for this type");
    }
}

template <class... Values>
Result<void> Statement::bind_all(Values const&... values)
{
    Result<void> outcome;
    int index = 0;
    // Stops at the first failure: later binds are skipped once outcome holds an error.
    ((outcome.ok() ? (outcome = bind_value(++index, values), 0) : 0), ...);
    return outcome;
}

} // namespace orvanta
