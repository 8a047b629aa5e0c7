#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

// What get_scans answers: a scan.
extern RecordShape const scan_record;

struct EngagementIdArgs {
    std::string engagement_id;
    static constexpr auto fields = std::tuple{arg("engagementId", &EngagementIdArgs::engagement_id)};
};

struct ScanIdArgs {
    std::string scan_id;
    static constexpr auto fields = std::tuple{arg("scanId", &ScanIdArgs::scan_id)};
};

struct UpdateScanNameArgs {
    std::string scan_id, name;
    static constexpr auto fields = std::tuple{
        arg("scanId", &UpdateScanNameArgs::scan_id),
        arg("name", &UpdateScanNameArgs::name),
    };
};

// The scans of an engagement: listed newest first, renamed, deleted with their hosts and findings
// in one transaction.
Result<JsonText> get_scans(AppState& state, EngagementIdArgs const& args);
Result<void> update_scan_name(AppState& state, UpdateScanNameArgs const& args);
Result<void> delete_scan(AppState& state, ScanIdArgs const& args);

} // namespace orvanta
