#pragma once

// The triage history of findings: one row per change of status, priority or assignee, and per e-mail
// sent. The triage and e-mail commands write it together with the change it records.

#include "core/result.hpp"
#include "db/database.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// Writes one history row of the finding, stamped with the database's own time. The caller holds the
// connection. A failed insert is dropped: the history never stops the change it describes.
void record_triage_event(Database& db, std::string_view finding_id, std::string_view event_type,
                         std::optional<std::string_view> old_value,
                         std::optional<std::string_view> new_value);

struct TriageEvent {
    char const* event_type;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
};

// Writes history rows as record_triage_event does, through one statement prepared once, for a command
// that records the changes of many findings in one transaction. A statement that cannot be prepared
// drops every row, as each failed insert is dropped.
class TriageEventWriter {
public:
    explicit TriageEventWriter(Database& db);
    // A failed insert is dropped but for one that found the file damaged: that is the answer, and the
    // change it describes is not written into a damaged file (nor its damage reported twice).
    Result<void> record(std::string_view finding_id, std::string_view event_type,
                        std::optional<std::string_view> old_value, std::optional<std::string_view> new_value);
    Result<void> record(std::string_view finding_id, TriageEvent const& event)
    {
        return record(finding_id, event.event_type, event.old_value, event.new_value);
    }

private:
    std::optional<Statement> insert_;
};

// Records the events in order, then runs the update of the finding, in one transaction, so a history
// row never outlives a change that did not happen: when the update fails (its error is the answer) or
// changes no row (an unknown finding, which is no error), everything is rolled back.
template <class Binder>
Result<void> update_finding_with_history(Database& db, std::string_view finding_id,
                                         std::span<TriageEvent const> events, std::string_view update_sql,
                                         Binder&& bind)
{
    auto transaction = TRY(Transaction::begin(db));
    for (auto const& event : events)
        record_triage_event(db, finding_id, event.event_type, event.old_value, event.new_value);
    TRY(execute(db, update_sql, std::forward<Binder>(bind)));
    if (db.changes() == 0)
        return {};
    return transaction.commit();
}

} // namespace orvanta
