#pragma once

#include "core/result.hpp"
#include "db/database.hpp"

#include <array>
#include <string_view>

namespace orvanta {

inline constexpr char const* target_db_schema = "orvanta_report_lib::db::schema";

// Creates the tables of a new file or brings an older file up to schema version 1. Every step can be
// repeated, so a current database passes through unchanged. Answers the first database error met; a
// failure never leaves a transaction open, and foreign keys are on again afterwards.
Result<void> initialize_schema(Database& db);

// Indexes for the commands that follow a finding's host links: without them each such lookup reads all
// of finding_host, and deleting a scan checks every finding and host it removes against the whole
// table. Created after the schema, each IF NOT EXISTS, so an older file gets them at its next unlock;
// they change no table and not the schema's version.
inline constexpr std::array<std::string_view, 4> lookup_index_names{
    "idx_finding_host_finding", "idx_finding_host_host", "idx_finding_scan", "idx_host_scan"};
Result<void> create_lookup_indexes(Database& db);

} // namespace orvanta
