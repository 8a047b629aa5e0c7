#pragma once

#include "core/result.hpp"
#include "db/database.hpp"

namespace orvanta {

inline constexpr char const* target_db_schema = "orvanta_report_lib::db::schema";

// Creates the tables of a new file or brings an older file up to schema version 1. Every step can be
// repeated, so a current database passes through unchanged. Answers the first database error met; a
// failure never leaves a transaction open, and foreign keys are on again afterwards.
Result<void> initialize_schema(Database& db);

} // namespace orvanta
