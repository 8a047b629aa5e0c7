#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "nessus/nessus_parser.hpp"
#include "state/app_state.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

namespace orvanta {

// What parse_nessus_file answers: the scan's name, its hosts and its findings, under the parser's own
// snake_case keys.
extern RecordShape const parsed_scan_record;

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

// How long the preview's JSON text may grow. A realistic export at the file size limit gives a small
// part of it; the page could not show much more, and the answer is copied on its way there.
inline constexpr std::size_t nessus_preview_size_limit = std::size_t{256} << 20;

// "Nessus file is too large to preview: its preview exceeds 256 MiB"
std::string nessus_preview_too_large_text(std::size_t limit);

// The JSON form of a parse (the report name of a host is not part of it), written record by record
// without a JSON tree of the whole scan; fails with the text above once it would pass `limit` bytes.
Result<std::string> parsed_scan_json(ParsedNessusScan const& scan,
                                     std::size_t limit = nessus_preview_size_limit);

} // namespace orvanta
