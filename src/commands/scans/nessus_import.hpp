#pragma once

#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "nessus/nessus_parser.hpp"
#include "state/app_state.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

namespace orvanta {

inline constexpr char const* target_findings = "orvanta_report_lib::commands::findings";

struct ParseNessusFileArgs {
    std::string file_path;
    static constexpr auto fields = std::tuple{
        arg("filePath", &ParseNessusFileArgs::file_path),
    };
};

struct ImportNessusScanArgs {
    std::string engagement_id;
    std::string file_path;
    std::optional<std::string> scan_name; // absent: the name the file gives
    static constexpr auto fields = std::tuple{
        arg("engagementId", &ImportNessusScanArgs::engagement_id),
        arg("filePath", &ImportNessusScanArgs::file_path),
        arg("scanName", &ImportNessusScanArgs::scan_name),
    };
};

// The preview: the parsed file as JSON, keys in their declared order.
Result<JsonText> parse_nessus_file(ParseNessusFileArgs const& args);

// Reads and parses the file again, then stores the scan with its hosts, findings and their links in one
// transaction; answers the new scan's id. Nothing stays in the database after a failure.
Result<std::string> import_nessus_scan(AppState& state, ImportNessusScanArgs const& args);

// The JSON form of a parse (the report name of a host is not part of it).
std::string parsed_scan_json(ParsedNessusScan const& scan);

// Writes one parsed scan on a connection the caller holds, as import_nessus_scan does after parsing.
// `started` is when reading began, for the duration that the completion event reports; the rows are
// stamped with the time on `clock`.
Result<std::string> store_parsed_scan(Database& db, ParsedNessusScan const& scan,
                                      ImportNessusScanArgs const& args,
                                      std::chrono::steady_clock::time_point started,
                                      Clock& clock = real_clock());

} // namespace orvanta
