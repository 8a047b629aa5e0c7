/*
 * Inserts history rows through one prepared statement that the writer keeps for its lifetime; the
 * free function builds a writer for a single row and discards its answer.
 */
#include "commands/triage/triage_history.hpp"

#include "core/random.hpp"

namespace orvanta {

TriageEventWriter::TriageEventWriter(Database& db)
{
    auto prepared =
        db.prepare("INSERT INTO triage_history (id, finding_id, event_type, old_value, new_value, "
                   "changed_at) VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'))");
    if (prepared)
        insert_.emplace(std::move(prepared).release_value());
}

Result<void> TriageEventWriter::record(std::string_view finding_id, std::string_view event_type,
                                       std::optional<std::string_view> old_value,
                                       std::optional<std::string_view> new_value)
{
    if (!insert_)
        return {};
    auto const id = new_uuid_v4();
    // The outcome is dropped on purpose (see the header), but for a damaged file.
    static_cast<void>(insert_->reset());
    // Starts as success, so a failed bind skips the run and is dropped whatever its message says.
    Result<void> outcome;
    if (insert_->bind_all(id, finding_id, event_type, old_value, new_value))
        outcome = insert_->run();
    static_cast<void>(insert_->reset());
    // Damage is told apart by exact message text alone, so an error that rewords or prefixes that
    // text would be dropped too.
    if (!outcome && outcome.error().message == damaged_database_text)
        return outcome;
    return {};
}

void record_triage_event(Database& db, std::string_view finding_id, std::string_view event_type,
                         std::optional<std::string_view> old_value, std::optional<std::string_view> new_value)
{
    // Prepares the insert anew on each call, and even the damaged-file answer is lost here.
    static_cast<void>(TriageEventWriter(db).record(finding_id, event_type, old_value, new_value));
}

} // namespace orvanta
