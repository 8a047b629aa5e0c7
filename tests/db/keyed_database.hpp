#pragma once

// Helpers for tests that need a real, keyed database file: a random key, an application state over a
// file in a temporary folder, and small query shortcuts.

#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta::testing {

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

inline std::string error_text(Result<void> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

inline SecretBytes random_key()
{
    SecretBytes key(DatabaseKey::size);
    fill_os_random(key.span());
    return key;
}

inline SecretBytes copy_key(SecretBytes const& key)
{
    return SecretBytes(key.data(), key.size());
}

// An application state over the file as start-up builds it: opened without a key, "new" when the file
// is missing or empty.
inline std::unique_ptr<AppState> state_over(std::filesystem::path const& file)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(file, error);
    bool const is_new = error || size == 0;
    return std::make_unique<AppState>(unwrap(Database::open(file)), is_new);
}

inline std::int64_t count_of(Database& db, std::string_view sql)
{
    return unwrap(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }));
}

inline std::string text_of(Database& db, std::string_view sql)
{
    return unwrap(query_one(db, sql, no_params(), [](Statement& s) { return s.text(0); }));
}

inline bool is_unlocked(AppState& state)
{
    return *unwrap(state.db_unlocked.lock());
}

} // namespace orvanta::testing
