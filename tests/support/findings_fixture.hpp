#pragma once

// A real, keyed SQLCipher file in a temporary folder, unlocked with a random key, holding one client and
// one engagement: what the import and finding commands need around them.

#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta::testing {

inline constexpr char const* test_engagement_id = "engagement-1";

template <class T>
T expect_ok(Result<T> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
    return std::move(result).release_value();
}

inline void expect_ok(Result<void> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
}

template <class T>
std::string error_text(Result<T> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

class VaultFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = std::make_unique<AppState>(expect_ok(Database::open(dir_ / "orvanta.db")), true);
        SecretBytes key(DatabaseKey::size);
        fill_os_random(key.span());
        expect_ok(unlock_database(*state_, std::move(key)));
        exec("INSERT INTO client (id, name, is_deleted, created_at, updated_at) "
             "VALUES ('client-1', 'Client', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
             "INSERT INTO engagement (id, client_id, name, is_deleted, created_at, updated_at) "
             "VALUES ('engagement-1', 'client-1', 'Engagement', 0, '2025-01-01T00:00:00+00:00', "
             "'2025-01-01T00:00:00+00:00');");
    }

    AppState& state() { return *state_; }

    // Runs fn with the connection, holding its lock only meanwhile: the commands take it themselves.
    template <class F>
    decltype(auto) with_db(F&& fn)
    {
        auto guard = expect_ok(state_->db.lock());
        return fn(*guard);
    }

    void exec(std::string_view sql)
    {
        with_db([&](Database& db) { expect_ok(db.execute_batch(sql)); });
    }

    std::int64_t count(std::string_view sql)
    {
        return with_db([&](Database& db) {
            return expect_ok(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }));
        });
    }

    std::optional<std::string> text(std::string_view sql)
    {
        return with_db([&](Database& db) {
            return expect_ok(
                query_one(db, sql, no_params(), [](Statement& s) { return s.optional_text(0); }));
        });
    }

    std::filesystem::path write_file(std::string const& name, std::string const& content)
    {
        auto const path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempDir dir_;

private:
    std::unique_ptr<AppState> state_;
};

} // namespace orvanta::testing
