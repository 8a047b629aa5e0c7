#pragma once

#include "core/result.hpp"
#include "db/database.hpp"

#include <span>

namespace orvanta {

struct SeedSeverityLevel {
    char const* name;
    char const* short_name;
    int numeric_rank;
    char const* color_hex;
};

struct SeedClassificationMarking {
    char const* name;
    char const* short_code;
    char const* color_hex;
    bool is_default;
};

struct BuiltinReportTemplate {
    char const* template_type;
    char const* name;
    char const* description;
    char const* config;
};

// The reference rows every database holds, in insertion order.
std::span<SeedClassificationMarking const> seed_classification_markings();
std::span<BuiltinReportTemplate const> builtin_report_templates();

// Fills the severity levels and classification markings into tables that hold none but their rows
// (adding those missing), and restores every built-in report template type that has no built-in row.
// One transaction: the first database error met is the answer, and nothing of it stays.
Result<void> seed_defaults(Database& db);

} // namespace orvanta
