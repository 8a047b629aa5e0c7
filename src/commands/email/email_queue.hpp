#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace orvanta {

// What get_email_queue answers: a finding with what its e-mail needs.
extern RecordShape const email_queue_item_record;

struct SaveFindingEmailedArgs {
    std::string finding_id;
    std::string emailed_at; // the page's own time text, stored as it comes
    std::string emailed_by;
    std::string emailed_to;
    static constexpr auto fields = std::tuple{
        arg("findingId", &SaveFindingEmailedArgs::finding_id),
        arg("emailedAt", &SaveFindingEmailedArgs::emailed_at),
        arg("emailedBy", &SaveFindingEmailedArgs::emailed_by),
        arg("emailedTo", &SaveFindingEmailedArgs::emailed_to),
    };
};

struct ClearSentEmailsByIdsArgs {
    std::vector<std::string> finding_ids;
    static constexpr auto fields = std::tuple{
        arg("findingIds", &ClearSentEmailsByIdsArgs::finding_ids),
    };
};

// Every finding waiting for its notification ("send_email") or sent ("emailed"), of every client whose
// client, engagement and scan are not deleted; highest effective severity first, then by client name,
// then by original title.
Result<JsonText> get_email_queue(AppState& state);

// Marks the finding e-mailed and records the e-mail (and, on the first send, the change of status) in
// its history, all or nothing. An unknown finding changes nothing and is no error.
Result<void> save_finding_emailed(AppState& state, SaveFindingEmailedArgs const& args);

// Every sent finding becomes untriaged again; answers how many. Pending ones stay queued.
Result<std::uint64_t> clear_sent_emails(AppState& state);

// The same for the listed findings, all or nothing: at the first failure the command stops with its
// error and every finding stays as it was.
Result<std::uint64_t> clear_sent_emails_by_ids(AppState& state, ClearSentEmailsByIdsArgs const& args);

} // namespace orvanta
