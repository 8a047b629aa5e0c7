#include "state/unlock.hpp"

#include "db/page_cache.hpp"
#include "db/schema.hpp"
#include "db/seed.hpp"
#include "logging/logger.hpp"

#include <cstring>
#include <filesystem>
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

} // namespace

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
        // The first read of the file: a key that does not decrypt it fails here.
        if (auto verified = db.execute_batch("SELECT count(*) FROM sqlite_master;"); !verified)
            return Error(incorrect_database_key_text);
    }
    return {};
}

Result<std::string> read_debug_mode_setting(Database& db)
{
    return query_one(db, "SELECT value FROM settings WHERE key = 'debugMode'", no_params(),
                     [](Statement& s) { return s.text(0); });
}

Result<void> unlock_database(AppState& state, SecretBytes key)
{
    auto db = TRY(state.db.lock());
    if (key.size() != DatabaseKey::size)
        return Error("Invalid database key: expected " + std::to_string(DatabaseKey::size) + " bytes");

    // A fresh connection that has never seen a key; see the header for why the old one is not rekeyed.
    auto fresh = Database::open(db->path());
    if (!fresh)
        return Error("Failed to set encryption key: " + fresh.error().message, fresh.error().detail);
    Database connection = std::move(fresh).release_value();

    bool const nothing_to_verify = state.db_file_is_new && !database_has_content(db->path());
    TRY(apply_database_key(connection, key, nothing_to_verify));

    if (auto schema = initialize_schema(connection); !schema)
        return Error("Failed to initialize database: " + schema.error().message, schema.error().detail);
    if (auto indexed = create_lookup_indexes(connection); !indexed)
        return Error("Failed to initialize database: " + indexed.error().message, indexed.error().detail);
    use_connection_page_cache(connection);
    if (auto seeded = seed_defaults(connection); !seeded)
        return Error("Failed to seed default data: " + seeded.error().message, seeded.error().detail);

    {
        auto stored_key = TRY(state.db_key.lock());
        stored_key->store(std::span<std::uint8_t const, DatabaseKey::size>(key.data(), DatabaseKey::size));
        // The connection and the stored key change together, so the state never holds a key that its
        // connection does not use.
        *db = std::move(connection);
    }
    key.clear();
    {
        auto unlocked = TRY(state.db_unlocked.lock());
        *unlocked = true;
    }

    if (auto debug_mode = read_debug_mode_setting(*db); debug_mode && *debug_mode == "true")
        set_log_debug(true);

    log_event(LogLevel::Info, target_state, "Database unlocked and initialized");
    return {};
}

} // namespace orvanta
