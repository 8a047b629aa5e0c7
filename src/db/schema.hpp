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

// Indexes for every key a screen's read or a delete follows, and for the counts the screens show:
// without them each such lookup reads the whole table it names, so a screen's time grows with the
// vault rather than with what it shows, and deleting a scan checks every finding and host it removes
// against the whole of finding_host. Created after the schema, each IF NOT EXISTS, so an older file gets them
// at its next unlock; they change no table and not the schema's version.
inline constexpr std::array<std::string_view, 10> lookup_index_names{
    "idx_finding_host_finding",  "idx_finding_host_host", "idx_finding_scan",          "idx_host_scan",
    "idx_scan_engagement",       "idx_engagement_client", "idx_client_contact_client", "idx_finding_counts",
    "idx_finding_triage_status", "idx_finding_emailed_at"};
Result<void> create_lookup_indexes(Database& db);

} // namespace orvanta
