#pragma once

#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

struct ReportDataArgs {
    std::string scan_id;
    static constexpr auto fields = std::tuple{
        arg("scanId", &ReportDataArgs::scan_id),
    };
};

// Everything a report of one scan is composed from: the scan with its engagement and client and its
// dismissed count, the findings that are neither dismissed nor deleted (highest effective severity
// first, then by plugin name), their host links by finding id and the scan's hosts, both by address.
// A row that cannot be read is logged and left out.
Result<JsonText> get_report_data(AppState& state, ReportDataArgs const& args);

} // namespace orvanta
