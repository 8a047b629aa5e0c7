#pragma once

// The unlocked database holding one client and one engagement: what the import and finding commands
// need around them.

#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>

namespace orvanta::testing {

inline constexpr char const* test_engagement_id = "engagement-1";

class VaultFixture : public ::testing::Test, public UnlockedDatabase {
protected:
    void SetUp() override
    {
        insert(client_row("client-1").set("name", "Client"));
        insert(engagement_row(test_engagement_id, "client-1").set("name", "Engagement"));
    }
};

} // namespace orvanta::testing
