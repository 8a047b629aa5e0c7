#pragma once

#include "core/clock.hpp"
#include "core/poisonable_lock.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The database key: exactly 32 bytes, wiped when replaced or dropped.
class DatabaseKey {
public:
    static constexpr std::size_t size = 32;
    DatabaseKey() = default;
    explicit DatabaseKey(std::span<std::uint8_t const, size> bytes);
    DatabaseKey(DatabaseKey const&) = delete;
    DatabaseKey& operator=(DatabaseKey const&) = delete;
    ~DatabaseKey();

    bool has_value() const { return held_; }
    // Stores a key over an earlier one, wiping the earlier bytes first.
    void store(std::span<std::uint8_t const, size> bytes);
    void wipe();
    std::span<std::uint8_t const, size> bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, size> bytes_{};
    bool held_ = false;
};

// The one application state handed to command bodies. Every body runs on the main thread, so these
// locks are never contended; they still guard every access, and a body that fails with an
// unrecoverable error while holding one leaves it poisoned.
//
// Lock order: `db` first, then `db_key`, then `db_unlocked`, releasing each before taking the next.
class AppState {
public:
    AppState(Database connection, bool db_file_is_new, Clock& clock = real_clock());
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;
    ~AppState();

    PoisonableMutex<Database> db;
    PoisonableSharedMutex<std::shared_ptr<std::string const>> report_preview_html;
    PoisonableMutex<DatabaseKey> db_key;
    PoisonableMutex<bool> db_unlocked;
    bool const db_file_is_new;
    // What the commands stamp their rows with.
    Clock& clock;
};

} // namespace orvanta
