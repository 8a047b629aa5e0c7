#pragma once

#include "db/keyed_database.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace orvanta::testing {

// A real SQLCipher database in a temporary folder, keyed with a random key and initialised, as the
// commands find it after an unlock.
class UnlockedState {
public:
    UnlockedState() : state(state_over(folder / "orvanta.db"))
    {
        unwrap(unlock_database(*state, random_key()));
    }

    // Runs SQL directly on the connection (for fixtures the commands cannot make).
    void exec(std::string const& sql)
    {
        auto db = state->db.lock();
        ASSERT_TRUE(db.ok());
        auto done = (**db).execute_batch(sql);
        ASSERT_TRUE(done.ok()) << done.error().message << "\n" << sql;
    }

    std::int64_t count(std::string const& sql)
    {
        auto db = unwrap(state->db.lock());
        return count_of(*db, sql);
    }

    TempDir folder;
    std::unique_ptr<AppState> state;
};

} // namespace orvanta::testing
