/*
 * Describes the arguments of the engagement commands and declares the functions that take them.
 * Each argument struct pairs its members with their camel-case names in a `fields` tuple, so a
 * member and its entry there have to be added or renamed together. The functions work on the
 * shared AppState and report failure through Result; on success they carry JSON text, a plain
 * string or nothing.
 */
#pragma once

#include "commands/support/record_shape.hpp"
#include "commands/clients/clients.hpp"

namespace orvanta {

// What the engagement commands answer: an engagement.
extern RecordShape const engagement_record;

// Only the client and the name are required; the dates are plain optional strings, so this type
// puts no rule on their format or order.
struct CreateEngagementArgs {
    std::string client_id, name;
    std::optional<std::string> engagement_type, reference_number, start_date, end_date, consultant_name;
    static constexpr auto fields = std::tuple{
        arg("clientId", &CreateEngagementArgs::client_id),
        arg("name", &CreateEngagementArgs::name),
        arg("engagementType", &CreateEngagementArgs::engagement_type),
        arg("referenceNumber", &CreateEngagementArgs::reference_number),
        arg("startDate", &CreateEngagementArgs::start_date),
        arg("endDate", &CreateEngagementArgs::end_date),
        arg("consultantName", &CreateEngagementArgs::consultant_name),
    };
};

// There is no client id here, so these arguments cannot ask to move an engagement to another
// client. The name is required even when only another field changes, and the reviewer can be given
// here but not at creation.
struct UpdateEngagementArgs {
    std::string id, name;
    std::optional<std::string> engagement_type, reference_number, start_date, end_date, consultant_name,
        reviewer_name;
    static constexpr auto fields = std::tuple{
        arg("id", &UpdateEngagementArgs::id),
        arg("name", &UpdateEngagementArgs::name),
        arg("engagementType", &UpdateEngagementArgs::engagement_type),
        arg("referenceNumber", &UpdateEngagementArgs::reference_number),
        arg("startDate", &UpdateEngagementArgs::start_date),
        arg("endDate", &UpdateEngagementArgs::end_date),
        arg("consultantName", &UpdateEngagementArgs::consultant_name),
        arg("reviewerName", &UpdateEngagementArgs::reviewer_name),
    };
};

struct SaveEngagementNotesArgs {
    std::string engagement_id, notes;
    static constexpr auto fields = std::tuple{
        arg("engagementId", &SaveEngagementNotesArgs::engagement_id),
        arg("notes", &SaveEngagementNotesArgs::notes),
    };
};

struct UpdateEngagementStatusArgs {
    std::string engagement_id, status;
    static constexpr auto fields = std::tuple{
        arg("engagementId", &UpdateEngagementStatusArgs::engagement_id),
        arg("status", &UpdateEngagementStatusArgs::status),
    };
};

Result<JsonText> get_engagements(AppState& state, ClientIdArgs const& args);
// Unlike the two updates, which answer JSON text, this answers a bare string.
Result<std::string> create_engagement(AppState& state, CreateEngagementArgs const& args);
Result<JsonText> update_engagement(AppState& state, UpdateEngagementArgs const& args);
Result<void> save_engagement_notes(AppState& state, SaveEngagementNotesArgs const& args);
Result<JsonText> update_engagement_status(AppState& state, UpdateEngagementStatusArgs const& args);
Result<void> delete_engagement(AppState& state, IdArgs const& args);

} // namespace orvanta
