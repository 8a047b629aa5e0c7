#pragma once

// A real, keyed SQLCipher file in a temporary folder, as the commands find it after an unlock, and the
// small helpers the database tests share: unwrapping results, random keys, an application state over a
// file, one-value queries with bound parameters.

#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_clock.hpp"
#include "support/test_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta::testing {

// The value, or an exception naming the error (which fails the test that meets it).
template <class T>
T unwrap(Result<T> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
    return std::move(result).release_value();
}

inline void unwrap(Result<void> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
}

template <class T>
std::string error_text(Result<T> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

inline SecretBytes random_key()
{
    SecretBytes key(database_key_size);
    fill_os_random(key.span());
    return key;
}

inline SecretBytes copy_key(SecretBytes const& key)
{
    return SecretBytes(key.data(), key.size());
}

// An application state over the file as start-up builds it: opened without a key, "new" when the file
// is missing or empty.
inline std::unique_ptr<AppState> state_over(std::filesystem::path const& file, Clock& clock = real_clock())
{
    std::error_code error;
    auto const size = std::filesystem::file_size(file, error);
    bool const is_new = error || size == 0;
    return std::make_unique<AppState>(unwrap(Database::open_without_key(file)), is_new, clock);
}

// The first column of the first row, with the values bound to ?1, ?2, …
template <class... Values>
std::int64_t count_of(Database& db, std::string_view sql, Values const&... values)
{
    return unwrap(query_one(db, sql, params(values...), [](Statement& s) { return s.integer(0); }));
}

template <class... Values>
std::string text_of(Database& db, std::string_view sql, Values const&... values)
{
    return unwrap(query_one(db, sql, params(values...), [](Statement& s) { return s.text(0); }));
}

inline bool is_unlocked(AppState& state)
{
    return *unwrap(state.db_unlocked.lock());
}

// A new database file unlocked with a random key: schema made and reference rows seeded, nothing else.
// The commands stamp their rows with the time of clock(), which moves only when the test advances it.
// The helpers take the connection's lock only while they run, since the commands take it themselves.
class UnlockedDatabase {
public:
    UnlockedDatabase() : state_(state_over(folder_ / "orvanta.db", clock_))
    {
        unwrap(unlock_database(*state_, random_key()));
    }

    AppState& state() { return *state_; }
    TestClock& clock() { return clock_; }
    TempDir const& folder() const { return folder_; }

    // Runs fn with the connection.
    template <class F>
    decltype(auto) with_db(F&& fn)
    {
        auto guard = unwrap(state_->db.lock());
        return fn(*guard);
    }

    // Runs SQL text as a batch, for what the row builders cannot say (triggers, pragmas, deletes).
    void exec(std::string_view sql)
    {
        with_db([&](Database& db) { unwrap(db.execute_batch(sql)); });
    }

    // Runs one statement with the values bound to ?1, ?2, …
    template <class... Values>
    void execute(std::string_view sql, Values const&... values)
    {
        with_db([&](Database& db) { unwrap(orvanta::execute(db, sql, params(values...))); });
    }

    void insert(TestRow const& row)
    {
        with_db([&](Database& db) { unwrap(row.insert_into(db)); });
    }

    template <class... Values>
    std::int64_t count(std::string_view sql, Values const&... values)
    {
        return with_db([&](Database& db) { return count_of(db, sql, values...); });
    }

    // The first column of the first row as text: nullopt for NULL.
    template <class... Values>
    std::optional<std::string> text(std::string_view sql, Values const&... values)
    {
        return with_db([&](Database& db) {
            return unwrap(
                query_one(db, sql, params(values...), [](Statement& s) { return s.optional_text(0); }));
        });
    }

    // A file in the temporary folder.
    std::filesystem::path write_file(std::string const& name, std::string const& content)
    {
        auto const path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    TempDir folder_;
    TestClock clock_;
    std::unique_ptr<AppState> state_;
};

} // namespace orvanta::testing
