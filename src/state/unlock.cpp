#include "state/unlock.hpp"

#include "db/page_cache.hpp"
#include "db/schema.hpp"
#include "db/seed.hpp"
#include "logging/logger.hpp"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace orvanta {

namespace {

constexpr std::string_view key_pragma_prefix = "PRAGMA key = \"x'";
constexpr std::string_view key_pragma_suffix = "'\";";

// Whether anything has been written to the database file since start-up found it new: an unlock that
// failed after the schema step, say, has already written it under its own key.
bool database_has_content(std::filesystem::path const& path)
{
    if (path.empty() || path == ":memory:")
        return false;
    for (auto const& file : {path, std::filesystem::path(path.native() + "-wal")}) {
        std::error_code error;
        auto const size = std::filesystem::file_size(file, error);
        if (!error && size > 0)
            return true;
    }
    return false;
}

// A failed step of the unlock: the disk's refusal said as such (text_for the reason), a damaged file as
// damaged_unlock_text (the file has said why already, in the log), any other failure as `otherwise`.
Error unlock_step_error(Error const& failure, Error otherwise, std::string (*text_for)(std::string const&))
{
    if (failure.message == damaged_database_text)
        return Error(damaged_unlock_text, failure.detail);
    auto const reason = disk_refusal(failure);
    if (!reason)
        return otherwise;
    log_event(LogLevel::Warn, target_state, "The disk refused a write while the database was opened",
              {field("reason", *reason), field("error", failure.message), field("detail", failure.detail)});
    return Error(text_for(*reason), failure.message + "; " + failure.detail);
}

} // namespace

std::string disk_refused_unlock_text(std::string const& reason)
{
    return "The database could not be opened: the disk refused a write (" + reason +
           "). Nothing was changed; unlock again once the disk takes writes.";
}

std::string disk_refused_set_up_text(std::string const& reason)
{
    return "The database could not be opened: the disk refused a write (" + reason +
           ") while its tables were being set up, and part of that may already be written. Nothing stored "
           "in it is lost; unlock again once the disk takes writes.";
}

SecretBytes key_to_hex(std::span<std::uint8_t const> key)
{
    static constexpr char digits[] = "0123456789abcdef";
    SecretBytes hex(key.size() * 2);
    for (std::size_t i = 0; i < key.size(); ++i) {
        hex.data()[2 * i] = static_cast<std::uint8_t>(digits[key[i] >> 4]);
        hex.data()[2 * i + 1] = static_cast<std::uint8_t>(digits[key[i] & 0x0f]);
    }
    return hex;
}

Result<void> apply_database_key(Database& db, SecretBytes const& key, bool file_is_new)
{
    {
        SecretBytes const hex = key_to_hex(key.span());
        SecretBytes pragma(key_pragma_prefix.size() + hex.size() + key_pragma_suffix.size());
        auto* out = pragma.data();
        std::memcpy(out, key_pragma_prefix.data(), key_pragma_prefix.size());
        out += key_pragma_prefix.size();
        std::memcpy(out, hex.data(), hex.size());
        out += hex.size();
        std::memcpy(out, key_pragma_suffix.data(), key_pragma_suffix.size());

        // The error text is the connection's message only; it never carries the statement.
        if (auto keyed = db.execute_batch(pragma.view()); !keyed)
            return Error("Failed to set encryption key: " + keyed.error().message, keyed.error().detail);
    }
    if (!file_is_new) {
        // The first read of the file: a key that does not decrypt it fails here, as does a damaged first
        // page ("file is not a database" both). A page past the first that is damaged says so: the key
        // has read the first.
        auto verified = query_one(db, "SELECT count(*) FROM sqlite_master", no_params(),
                                  [](Statement& row) { return row.integer(0); });
        if (!verified)
            return unlock_step_error(verified.error(), Error(incorrect_database_key_text),
                                     disk_refused_unlock_text);
    }
    return {};
}

Result<bool> read_debug_mode_setting(Database& db)
{
    auto const on = TRY(query_optional(db, "SELECT value FROM settings WHERE key = 'debugMode'", no_params(),
                                       [](Statement& s) -> Result<bool> {
                                           auto const value = s.optional_text(0);
                                           return value && *value == "true";
                                       }));
    return on.value_or(false);
}

namespace {

// A fresh connection to the file that has never seen a key (see the header for why the state's own is
// not keyed again), keyed and proved, its schema made or migrated and its reference rows seeded.
Result<Database> open_keyed(std::filesystem::path const& path, SecretBytes const& key, bool nothing_to_verify)
{
    auto fresh = Database::open(path);
    if (!fresh)
        return Error("Failed to set encryption key: " + fresh.error().message, fresh.error().detail);
    Database connection = std::move(fresh).release_value();
    TRY(apply_database_key(connection, key, nothing_to_verify));

    // From here on each step may write the file, and a refused statement leaves those before it written.
    auto const failed = [](char const* what, Error const& error) {
        return unlock_step_error(error, Error(what + error.message, error.detail), disk_refused_set_up_text);
    };
    if (auto schema = initialize_schema(connection); !schema)
        return failed("Failed to initialize database: ", schema.error());
    if (auto indexed = create_lookup_indexes(connection); !indexed)
        return failed("Failed to initialize database: ", indexed.error());
    use_connection_page_cache(connection);
    if (auto seeded = seed_defaults(connection); !seeded)
        return failed("Failed to seed default data: ", seeded.error());
    return connection;
}

std::filesystem::path beside(std::filesystem::path const& path, char const* suffix)
{
    return std::filesystem::path(path.native() + suffix);
}

bool exists_beside(std::filesystem::path const& path, char const* suffix)
{
    std::error_code error;
    return std::filesystem::exists(beside(path, suffix), error);
}

// The first read of a file in WAL mode makes its log and the log's index beside it. A connection that
// closes normally removes both again; one whose read the disk refused half-way leaves them, the index
// taking the last free space of a full disk. After a failed unlock they are removed when the unlock
// made them and the log holds nothing (it then has nothing to lose; the data folder's lock keeps every
// other process away, and the state's own connection has not read the file).
void remove_log_files_left_by(std::filesystem::path const& path)
{
    std::error_code error;
    auto const log_size = std::filesystem::file_size(beside(path, "-wal"), error);
    if (!error && log_size > 0)
        return;
    for (char const* suffix : {"-wal", "-shm"})
        std::filesystem::remove(beside(path, suffix), error);
}

} // namespace

Result<void> unlock_database(AppState& state, SecretBytes key)
{
    auto db = TRY(state.db.lock());
    if (key.size() != database_key_size)
        return Error("Invalid database key: expected " + std::to_string(database_key_size) + " bytes");

    auto const& path = db->path();
    bool const nothing_to_verify = state.db_file_is_new && !database_has_content(path);
    bool const had_log_files =
        !names_database_file(path) || exists_beside(path, "-wal") || exists_beside(path, "-shm");
    auto opened = open_keyed(path, key, nothing_to_verify);
    // A setting that cannot be read leaves debug mode off, unless the file is damaged there.
    std::optional<Result<bool>> debug_mode;
    if (opened) {
        debug_mode = read_debug_mode_setting(*opened);
        if (!*debug_mode && debug_mode->error().message == damaged_database_text)
            opened = Error(damaged_unlock_text, debug_mode->error().detail);
    }
    if (!opened) {
        if (!had_log_files)
            remove_log_files_left_by(path);
        return opened.release_error();
    }
    *db = std::move(opened).release_value();
    key.clear();
    {
        auto unlocked = TRY(state.db_unlocked.lock());
        *unlocked = true;
    }

    if (*debug_mode && **debug_mode)
        set_log_debug(true);

    log_event(LogLevel::Info, target_state, "Database unlocked and initialized");
    return {};
}

} // namespace orvanta
