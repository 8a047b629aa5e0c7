#include "db/database.hpp"

#include "core/os_error.hpp"
#include "logging/logger.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

static_assert(database_open_flags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
static_assert(unkeyed_open_flags == (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace {

constexpr char const* target_db = "orvanta_report_lib::db";

// Marks, in an error's detail, the reason the disk gave for refusing a write (disk_refusal reads it).
constexpr std::string_view refusal_mark = "; the disk refused the write: ";

Error closed_connection_error()
{
    return Error("database connection is closed");
}

// sqlite takes lengths as int and stops reading at a NUL, which would silently cut a statement short.
Result<void> check_sql_text(std::string_view sql)
{
    if (sql.find('\0') != std::string_view::npos)
        return Error("SQL text contains a NUL byte");
    if (sql.size() > static_cast<std::size_t>(INT_MAX))
        return Error("SQL text is too long");
    return {};
}

// For fixed statements (BEGIN, COMMIT, ROLLBACK) only.
int run_fixed(sqlite3* db, char const* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void roll_back_ignoring_outcome(sqlite3* db)
{
    if (sqlite3_get_autocommit(db) == 0)
        (void)run_fixed(db, "ROLLBACK");
}

// True when anything but whitespace and comments follows the first statement.
bool more_statements_follow(sqlite3* db, char const* tail, char const* end)
{
    if (tail == nullptr || tail >= end)
        return false;
    sqlite3_stmt* next = nullptr;
    int const rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
    sqlite3_finalize(next);
    return rc != SQLITE_OK || next != nullptr;
}

// A database file that sqlite created (or found empty) may have been given group or world access by
// the umask; nothing has been written yet, so it is narrowed to the owner before any data goes in.
Result<void> restrict_empty_database_file(sqlite3* db)
{
    char const* file = sqlite3_db_filename(db, "main");
    if (file == nullptr || *file == '\0')
        return {}; // in memory or temporary
    struct stat info {};
    if (::stat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0)
        return {};
    if ((info.st_mode & 077) == 0)
        return {};
    if (::chmod(file, info.st_mode & 0700) != 0)
        return Error(os_error_text(errno), "could not make the new database file owner-only");
    return {};
}

// The reason to name when a failed call's code says the disk refused to write. SQLite answers a full
// disk as SQLITE_FULL; a write past the file size limit, a full disk met while growing the log's index
// and a read-only file system as an I/O error, whose system error tells them apart. SQLite keeps that
// error only for a failure inside a statement; one at the commit of the log (a write to the log file
// refused) leaves it unset, and `call_errno`, the thread's errno as the failed call left it, has it.
std::optional<std::string> refusal_reason(sqlite3* db, int code, int call_errno)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_READONLY:
        return "the database file is read-only";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        break;
    default:
        return std::nullopt;
    }
    if (auto words = disk_refusal_words(db == nullptr ? 0 : sqlite3_system_errno(db)))
        return words;
    return disk_refusal_words(call_errno);
}

// The size of a file, 0 when it is missing or cannot be looked at.
std::uintmax_t file_size_or_zero(char const* path)
{
    struct stat info {};
    if (path == nullptr || *path == '\0' || ::stat(path, &info) != 0)
        return 0;
    return static_cast<std::uintmax_t>(info.st_size);
}

// The main file's name as SQLite holds it (for sqlite3_filename_journal and _wal); null for a
// temporary or in-memory database.
sqlite3_filename main_file(sqlite3* db)
{
    sqlite3_filename file = sqlite3_db_filename(db, "main");
    return file != nullptr && *file != '\0' ? file : nullptr;
}

// Whether a call failed because the journal of an earlier write could not be rolled back. Outside a
// transaction a journal with content is hot: this connection, the only one (the data folder's lock sees
// to that), failed a write and could not put the earlier pages back, and SQLite tries again, and fails
// again, at every statement that reads or writes the file. A connection that cannot write (the one
// without a key) never rolls a journal back, and has its own answers.
bool undo_unfinished(sqlite3* db, int code)
{
    int const primary = code & 0xff;
    if (db == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_FULL && primary != SQLITE_READONLY))
        return false;
    sqlite3_filename file = main_file(db);
    return file != nullptr && sqlite3_db_readonly(db, "main") == 0 &&
           sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE &&
           file_size_or_zero(sqlite3_filename_journal(file)) > 0;
}

// Called by SQLite after every commit in WAL mode, with the pages the log then holds (see
// write_ahead_log_kept_pages). Only a hint: the checkpoint does not wait, so while another connection
// still reads the log, the log keeps its size and is reused.
int give_back_log_space(void*, sqlite3* db, char const* name, int pages)
{
    if (pages > write_ahead_log_kept_pages) {
        (void)sqlite3_busy_timeout(db, 0);
        (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        (void)sqlite3_busy_timeout(db, database_busy_timeout_ms);
    }
    return SQLITE_OK;
}

// Fetches a page: the root of the schema table, which every connection with a schema holds in its cache.
constexpr char const* page_check_sql = "SELECT 1 FROM sqlite_schema LIMIT 1";

// The code with which the statement of page_check_sql fails now, SQLITE_OK when it does not: inside a
// transaction, the code of the pager's error state once it has one.
int page_fetch_code(sqlite3_stmt* check)
{
    int const rc = sqlite3_step(check);
    (void)sqlite3_reset(check);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The same with a statement prepared for the purpose; SQLITE_OK when it cannot be prepared.
int page_fetch_code(sqlite3* db)
{
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, page_check_sql, -1, &check, nullptr) != SQLITE_OK || check == nullptr) {
        sqlite3_finalize(check);
        return SQLITE_OK;
    }
    int const rc = page_fetch_code(check);
    sqlite3_finalize(check);
    return rc;
}

// Whether a page fetch that fails with this code fails because of SQLCipher's error state. The pager puts
// itself into an error state only for the disk (an I/O error, a full disk) and for a rollback it could
// not finish (SQLITE_ABORT); a busy file, a lock or a lack of memory leaves no such state. A first page
// that cannot be read is "file is not a database", which the key's failure gives as well.
bool codec_error_state(int code)
{
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
        return false;
    default:
        return true;
    }
}

// The connection whose open transaction has logged the damage already. A transaction that goes on after
// a failed statement (a writer that drops a failure on purpose) meets it again at each later one, and
// the log says it once. Cleared when a transaction begins.
std::atomic<sqlite3*> damage_logged_in{nullptr};

void log_damage(sqlite3* db, char const* message, std::initializer_list<LogField> fields)
{
    if (db != nullptr && sqlite3_get_autocommit(db) == 0 && damage_logged_in.exchange(db) == db)
        return;
    log_event(LogLevel::Error, target_db, message, fields);
}

// The error of a call that read a page SQLCipher could not authenticate, logged once: `failure` is the
// call's own message and detail, when it failed itself, and `how` what showed the damage.
Error authentication_failure(sqlite3* db, std::string const& failure, std::string how)
{
    std::string detail = failure.empty() ? std::move(how) : failure + "; " + how;
    log_damage(db, "SQLCipher found the database file damaged", {field("detail", detail)});
    return Error(damaged_database_text, std::move(detail));
}

Error authentication_failure(sqlite3* db, int fetch_code, std::string const& failure)
{
    return authentication_failure(db, failure,
                                  "a page failed its authentication: page fetches fail with "
                                  "extended result code " +
                                      std::to_string(fetch_code) + " (" + sqlite3_errstr(fetch_code) + ")");
}

char const* storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

} // namespace

bool names_database_file(std::filesystem::path const& path)
{
    std::string const& name = path.native();
    return !name.empty() && name != ":memory:" && !name.starts_with("file:");
}

namespace {

// "The disk is full (database or disk is full)": the cause in the user's words, SQLite's own text beside it.
std::string with_cause(std::string const& cause, std::string const& message)
{
    std::string text = cause;
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + " (" + message + ")";
}

// Why a file beside the database (its rollback journal) could not be created, from the system's error.
std::string cannot_create_reason(sqlite3* db, std::optional<std::string> const& refusal)
{
    if (refusal)
        return *refusal;
    switch (int const error = sqlite3_system_errno(db)) {
    case EACCES:
    case EPERM:
        return "the database's folder does not let the program write in it";
    case 0:
        return "the system gave no reason";
    default:
        return os_error_text(error);
    }
}

// `opening`: the call that failed opened the file itself; otherwise the file stood open, and a file
// SQLite could not open is one it needed beside it.
Error database_error_of(sqlite3* db, int result_code, bool opening, int call_errno)
{
    int code = result_code;
    std::string message;
    if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (result_code & 0xff)) {
        // The connection knows the specific code and message (with the constraint or table name).
        code = sqlite3_extended_errcode(db);
        message = sqlite3_errmsg(db);
    } else {
        message = sqlite3_errstr(result_code);
    }
    std::string detail = "extended result code " + std::to_string(code) + " (" + sqlite3_errstr(code) + ")";
    auto const reason = refusal_reason(db, code, call_errno);
    if (reason)
        detail += std::string(refusal_mark) + *reason;
    if (undo_unfinished(db, code)) {
        log_event(LogLevel::Error, target_db, "A change the disk refused could not be undone yet",
                  {field("error", message), field("detail", detail)});
        return Error(unfinished_undo_text_for(reason), message + "; " + detail);
    }
    if ((code & 0xff) == SQLITE_CORRUPT) {
        log_damage(db, "SQLite found the database file damaged",
                   {field("error", message), field("detail", detail)});
        return Error(damaged_database_text, message + "; " + detail);
    }
    // Inside a transaction the pager still holds SQLCipher's error state, should a page have failed its
    // authentication; the call's own code is then whatever SQLite made of it ("SQL logic error").
    if (db != nullptr && sqlite3_get_autocommit(db) == 0) {
        if (int const fetch = page_fetch_code(db); codec_error_state(fetch))
            return authentication_failure(db, fetch, message + "; " + detail);
    }
    if (!opening && db != nullptr && (code & 0xff) == SQLITE_CANTOPEN)
        return Error("The database's journal could not be created (" + cannot_create_reason(db, reason) +
                         "), so nothing was changed; the database itself is sound (" + message + ")",
                     std::move(detail));
    if (reason)
        return Error(with_cause(*reason, message), std::move(detail));
    return Error(std::move(message), std::move(detail));
}

} // namespace

std::string unfinished_undo_text_for(std::optional<std::string> const& reason)
{
    if (!reason)
        return "The disk refused a change to the database, and the change could not be undone yet. Until it "
               "is, nothing can be read or written. Try again once the disk takes writes, or restart "
               "OrvantaReport; nothing is lost.";
    if (reason->find("read-only") != std::string::npos)
        return "The disk refused a change to the database (" + *reason +
               "), and the change could not be undone yet. Until it is, nothing can be read or written. Make "
               "the disk writable again and try again, or restart OrvantaReport; nothing is lost.";
    return unfinished_undo_text;
}

Error database_error(sqlite3* db, int result_code)
{
    return database_error_of(db, result_code, false, errno);
}

std::optional<std::string> disk_refusal(Error const& error)
{
    auto const at = error.detail.rfind(refusal_mark);
    if (at == std::string::npos)
        return std::nullopt;
    return error.detail.substr(at + refusal_mark.size());
}

// ---- Database -----------------------------------------------------------------------------------------

void Database::Closer::operator()(sqlite3* db) const
{
    // close_v2 defers the close until any statement still alive is finalized.
    sqlite3_close_v2(db);
}

void Database::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Result<bool> Database::begin_checked_pages()
{
    sqlite3* db = handle();
    if (db == nullptr)
        return closed_connection_error();
    if (sqlite3_get_autocommit(db) == 0)
        return false;
    if (int const rc = run_fixed(db, "BEGIN"); rc != SQLITE_OK)
        return database_error(db, rc);
    damage_logged_in = nullptr;
    return true;
}

Result<void> Database::end_checked_pages(bool own, Error const* failure)
{
    sqlite3* db = handle();
    if (db == nullptr)
        return closed_connection_error();
    // A statement that ended the transaction itself (a failure SQLite rolls back whole) leaves nothing
    // to check or end.
    bool const open = sqlite3_get_autocommit(db) == 0;
    std::optional<Error> damage;
    // Inside the caller's transaction the commit checks, unless the statement failed: its failure may
    // be the damage's doing (a value of zeroes that its reader refused).
    if (open && (own || failure != nullptr) &&
        (failure == nullptr || failure->message != damaged_database_text)) {
        if (page_check_ == nullptr) {
            sqlite3_stmt* check = nullptr;
            (void)sqlite3_prepare_v3(db, page_check_sql, -1, SQLITE_PREPARE_PERSISTENT, &check, nullptr);
            page_check_.reset(check);
        }
        int const fetch = page_check_ != nullptr ? page_fetch_code(page_check_.get()) : page_fetch_code(db);
        if (codec_error_state(fetch))
            damage = authentication_failure(
                db, fetch, failure != nullptr ? failure->message + "; " + failure->detail : std::string());
        else if (fetch != SQLITE_OK && failure == nullptr)
            damage = database_error(db, fetch);
    }
    if (!own || !open)
        return damage ? Result<void>(std::move(*damage)) : Result<void>();
    if (damage || failure != nullptr) {
        roll_back_ignoring_outcome(db);
        return damage ? Result<void>(std::move(*damage)) : Result<void>();
    }
    if (int const rc = run_fixed(db, "COMMIT"); rc != SQLITE_OK) {
        Error error = database_error(db, rc);
        roll_back_ignoring_outcome(db);
        return error;
    }
    return {};
}

Result<Database> Database::open(std::filesystem::path const& path)
{
    return open_with(path, database_open_flags);
}

Result<Database> Database::open_without_key(std::filesystem::path const& path)
{
    return open_with(path, unkeyed_open_flags);
}

Result<Database> Database::open_with(std::filesystem::path const& path, int flags)
{
    std::string const& name = path.native();
    if (auto nul = name.find('\0'); nul != std::string::npos)
        return Error("path contains a NUL byte at position " + std::to_string(nul),
                     "the database path cannot be handed to sqlite");

    // Creating a missing file ourselves, owner-only from its first moment, leaves no window in which
    // another user could open it. URIs and in-memory names are left to sqlite and narrowed afterwards.
    std::string create_problem;
    bool const plain_file = names_database_file(path);
    if (plain_file) {
        int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            (void)::fchmod(fd, 0600); // the umask may have taken away the owner's own bits
            ::close(fd);
        } else if (errno != EEXIST) {
            create_problem = os_error_text(errno);
        }
    }

    sqlite3* raw = nullptr;
    int const rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Database db(raw, path); // owns the handle from here on, even when the open failed
    if (rc != SQLITE_OK) {
        Error error = database_error_of(raw, rc, true, errno);
        if (!create_problem.empty())
            error.detail += "; creating the file: " + create_problem;
        return error;
    }

    sqlite3_extended_result_codes(raw, 1);
    if (int const timeout_rc = sqlite3_busy_timeout(raw, database_busy_timeout_ms); timeout_rc != SQLITE_OK)
        return database_error(raw, timeout_rc);
    // In place of SQLite's own checkpoint after a commit, which copies the log but keeps its size.
    sqlite3_wal_hook(raw, give_back_log_space, nullptr);
    if (auto restricted = restrict_empty_database_file(raw); !restricted)
        return restricted.release_error();
    return db;
}

Result<void> Database::execute_batch(std::string_view sql)
{
    sqlite3* db = handle();
    if (db == nullptr)
        return closed_connection_error();
    if (auto checked = check_sql_text(sql); !checked)
        return checked;

    bool const caller_transaction = in_transaction();
    auto fail = [&](Error error) -> Result<void> {
        if (!caller_transaction)
            roll_back_ignoring_outcome(db);
        return error;
    };

    char const* rest = sql.data();
    char const* const end = rest + sql.size();
    while (rest != nullptr && rest < end) {
        sqlite3_stmt* raw = nullptr;
        char const* tail = nullptr;
        int const rc = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
        Statement statement(raw);
        if (rc != SQLITE_OK)
            return fail(database_error(db, rc));
        if (raw == nullptr) {
            // An empty statement; whatever follows it still has to run.
            if (tail == nullptr || tail <= rest)
                break;
            rest = tail;
            continue;
        }
        if (auto stepped = statement.step(); !stepped)
            return fail(stepped.release_error());
        rest = tail;
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3* db = handle();
    if (db == nullptr)
        return closed_connection_error();
    if (auto checked = check_sql_text(sql); !checked)
        return checked.release_error();

    sqlite3_stmt* raw = nullptr;
    char const* tail = nullptr;
    int const rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Statement statement(raw);
    if (rc != SQLITE_OK)
        return database_error(db, rc);
    if (raw == nullptr)
        return Error("SQL text holds no statement");
    // A second statement would otherwise be dropped without a word.
    if (more_statements_follow(db, tail, sql.data() + sql.size()))
        return Error("SQL text holds more than one statement");
    return statement;
}

bool Database::in_transaction() const
{
    return connection_ != nullptr && sqlite3_get_autocommit(connection_.get()) == 0;
}

std::int64_t Database::changes() const
{
    return connection_ == nullptr ? 0 : sqlite3_changes64(connection_.get());
}

bool Database::read_only() const
{
    return connection_ != nullptr && sqlite3_db_readonly(connection_.get(), "main") == 1;
}

// ---- Statement ----------------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), has_row_(std::exchange(other.has_row_, false))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        has_row_ = std::exchange(other.has_row_, false);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

sqlite3* Statement::connection() const
{
    return sqlite3_db_handle(statement_);
}

Result<void> Statement::check_bind(int result_code)
{
    if (result_code == SQLITE_OK)
        return {};
    return database_error(connection(), result_code);
}

Result<void> Statement::bind_text(int index, std::string_view value)
{
    if (statement_ == nullptr)
        return closed_connection_error();
    // An empty view may have no data pointer, which sqlite would bind as NULL instead of ''.
    char const* data = value.data() != nullptr ? value.data() : "";
    return check_bind(
        sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_integer(int index, std::int64_t value)
{
    if (statement_ == nullptr)
        return closed_connection_error();
    return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Result<void> Statement::bind_real(int index, double value)
{
    if (statement_ == nullptr)
        return closed_connection_error();
    return check_bind(sqlite3_bind_double(statement_, index, value));
}

Result<void> Statement::bind_flag(int index, bool value)
{
    return bind_integer(index, value ? 1 : 0);
}

Result<void> Statement::bind_null(int index)
{
    if (statement_ == nullptr)
        return closed_connection_error();
    return check_bind(sqlite3_bind_null(statement_, index));
}

Result<bool> Statement::step()
{
    if (statement_ == nullptr)
        return closed_connection_error();
    sqlite3* db = connection();
    bool const in_transaction = sqlite3_get_autocommit(db) == 0;
    int const rc = sqlite3_step(statement_);
    has_row_ = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Error error = database_error(db, rc);
    // A statement that fails undoes its own changes; where the pager refuses that because of its error
    // state, SQLite rolls the whole transaction back, and that state with it. A plain SQL error never
    // takes the transaction along, and the disk's errors have codes of their own: this one is SQLCipher's.
    if (in_transaction && (rc & 0xff) == SQLITE_ERROR && sqlite3_get_autocommit(db) != 0 &&
        error.message != damaged_database_text)
        return authentication_failure(db, error.message + "; " + error.detail,
                                      "the statement's failure rolled back its whole transaction: a page "
                                      "failed its authentication");
    return error;
}

Result<void> Statement::run()
{
    for (;;) {
        auto stepped = step();
        if (!stepped)
            return stepped.release_error();
        if (!*stepped)
            return {};
    }
}

Result<void> Statement::reset()
{
    has_row_ = false;
    if (statement_ != nullptr)
        (void)sqlite3_reset(statement_);
    return {};
}

int Statement::column_count() const
{
    return statement_ == nullptr ? 0 : sqlite3_column_count(statement_);
}

std::string Statement::column_name(int col) const
{
    char const* name = statement_ == nullptr ? nullptr : sqlite3_column_name(statement_, col);
    return name != nullptr ? name : "";
}

Result<int> Statement::column_type(int col) const
{
    if (statement_ == nullptr || !has_row_)
        return Error("no row is ready to read");
    if (col < 0 || col >= column_count())
        return Error("Invalid column index: " + std::to_string(col));
    return sqlite3_column_type(statement_, col);
}

Error Statement::type_error(int col, int type) const
{
    return Error(std::string("Invalid column type ") + storage_class_name(type) +
                 " at index: " + std::to_string(col) + ", name: " + column_name(col));
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int col) const
{
    auto type = column_type(col);
    if (!type)
        return type.release_error();
    if (*type == SQLITE_NULL)
        return std::optional<std::string_view>();
    if (*type != SQLITE_TEXT)
        return type_error(col, *type);
    auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(statement_, col));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, col));
    return std::optional<std::string_view>(bytes != nullptr ? std::string_view(bytes, size)
                                                            : std::string_view());
}

Result<std::optional<std::string>> Statement::optional_text(int col) const
{
    auto view = TRY(optional_text_view(col));
    return view ? std::optional<std::string>(std::string(*view)) : std::optional<std::string>();
}

Result<std::string> Statement::text(int col) const
{
    auto value = optional_text(col);
    if (!value)
        return value.release_error();
    if (!value->has_value())
        return type_error(col, SQLITE_NULL);
    return std::move(**value);
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int col) const
{
    auto type = column_type(col);
    if (!type)
        return type.release_error();
    if (*type == SQLITE_NULL)
        return std::optional<std::int64_t>();
    if (*type != SQLITE_INTEGER)
        return type_error(col, *type);
    return std::optional<std::int64_t>(sqlite3_column_int64(statement_, col));
}

Result<std::int64_t> Statement::integer(int col) const
{
    auto value = optional_integer(col);
    if (!value)
        return value.release_error();
    if (!value->has_value())
        return type_error(col, SQLITE_NULL);
    return **value;
}

Result<std::optional<double>> Statement::optional_real(int col) const
{
    auto type = column_type(col);
    if (!type)
        return type.release_error();
    switch (*type) {
    case SQLITE_NULL:
        return std::optional<double>();
    case SQLITE_FLOAT:
        return std::optional<double>(sqlite3_column_double(statement_, col));
    case SQLITE_INTEGER:
        return std::optional<double>(static_cast<double>(sqlite3_column_int64(statement_, col)));
    default:
        return type_error(col, *type);
    }
}

Result<double> Statement::real(int col) const
{
    auto value = optional_real(col);
    if (!value)
        return value.release_error();
    if (!value->has_value())
        return type_error(col, SQLITE_NULL);
    return **value;
}

Result<std::optional<bool>> Statement::optional_flag(int col) const
{
    auto value = optional_integer(col);
    if (!value)
        return value.release_error();
    if (!value->has_value())
        return std::optional<bool>();
    return std::optional<bool>(**value != 0);
}

Result<bool> Statement::flag(int col) const
{
    auto value = integer(col);
    if (!value)
        return value.release_error();
    return *value != 0;
}

// ---- Transaction --------------------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Database& db)
{
    sqlite3* connection = db.handle();
    if (connection == nullptr)
        return closed_connection_error();
    // A failed BEGIN leaves nothing of ours to roll back (and must not touch a transaction already open).
    if (int const rc = run_fixed(connection, "BEGIN"); rc != SQLITE_OK)
        return database_error(connection, rc);
    damage_logged_in = nullptr;
    return Transaction(connection);
}

Result<void> Transaction::commit()
{
    if (connection_ == nullptr)
        return Error("transaction already finished");
    sqlite3* connection = std::exchange(connection_, nullptr);
    // What the transaction read from a page that failed its authentication is never taken as read.
    if (int const fetch = page_fetch_code(connection); codec_error_state(fetch)) {
        Error error = authentication_failure(connection, fetch, "");
        roll_back_ignoring_outcome(connection);
        return error;
    }
    if (int const rc = run_fixed(connection, "COMMIT"); rc != SQLITE_OK) {
        Error error = database_error(connection, rc);
        // A COMMIT refused by a deferred constraint or a busy lock leaves the transaction open.
        roll_back_ignoring_outcome(connection);
        return error;
    }
    return {};
}

void Transaction::rollback()
{
    if (connection_ != nullptr)
        roll_back_ignoring_outcome(std::exchange(connection_, nullptr));
}

Transaction::~Transaction()
{
    rollback();
}

} // namespace orvanta
